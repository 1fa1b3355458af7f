#!/usr/bin/env bash
# Cross-builds wvk.dll, the stand-in run-time dxrt.dll and every test program for 64-bit Windows with
# MinGW-w64 (BLAS, CBLAS and LAPACK cross-built from Debian's sources on the first run of a build
# tree), then runs the whole CTest list under Wine, headless. Any failure fails the run.
#   usage: scripts/windows/test.sh [BUILD_DIR]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-windows}
jobs=${WVK_JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWVK_WERROR=ON
build=$(cd "$build" && pwd)

# One Wine server and one set of Wine's background services for the build's test discovery and the
# test run, so that each program starts in a fraction of a second. The services are started here, with
# no pipe of the build or of CTest open in them (either would wait for them to end); this prefix's
# server and services are stopped at the end.
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wineserver -p || true  # already running for this prefix: it is used as it is
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1

cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
