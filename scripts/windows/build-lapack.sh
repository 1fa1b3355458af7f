#!/usr/bin/env bash
# Cross-builds Debian's reference BLAS, CBLAS and LAPACK (source package "lapack") for
# x86_64-w64-mingw32 as static libraries, installed under PREFIX. Does nothing when PREFIX already
# holds a finished build, so a build tree pays for it once.
#   usage: build-lapack.sh PREFIX [JOBS]
set -euo pipefail
prefix=$(realpath -m "$1")
jobs=${2:-$(nproc)}
stamp="$prefix/.wvk-lapack-done"
[ -f "$stamp" ] && exit 0

work="$prefix.work"
mkdir -p "$work"
cd "$work"

# The source package comes through apt, from the machine's own Debian entries with source packages
# enabled: "Types: deb" becomes "Types: deb deb-src" in the installed sources file.
if ! ls -d lapack-*/ >/dev/null 2>&1; then
  if ! apt-get source --download-only lapack >/dev/null 2>&1; then
    sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src ' /etc/apt/sources.list; then
      sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > /etc/apt/sources.list.d/wvk-deb-src.list
    fi
    apt-get update -qq
  fi
  # dpkg-source checks the signature against the Debian keyring when it can, and the checksums always.
  apt-get source lapack >/dev/null
fi
src=$(ls -d "$work"/lapack-*/ | head -n 1)

# Static libraries with CBLAS, compiled as Debian compiles them (-O2, -frecursive: local arrays on the
# stack, so that the routines are reentrant); no self-tests (they would run Windows programs while
# building).
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_Fortran_COMPILER=x86_64-w64-mingw32-gfortran-posix \
  -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2" -DCMAKE_Fortran_FLAGS_RELEASE="-O2" \
  -DCMAKE_C_FLAGS="-ffp-contract=off" -DCMAKE_Fortran_FLAGS="-ffp-contract=off -frecursive" \
  -DBUILD_SHARED_LIBS=OFF -DCBLAS=ON -DLAPACKE=OFF -DBUILD_TESTING=OFF -DTEST_FORTRAN_COMPILER=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log"
cmake --build "$work/build" -j "$jobs" >"$work/build.log"
cmake --install "$work/build" >/dev/null
touch "$stamp"
echo "BLAS, CBLAS and LAPACK cross-built in ${SECONDS} s"
