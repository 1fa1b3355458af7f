#!/bin/sh
# Builds the libFuzzer targets with clang in their own build directory and runs each for SECONDS seconds.
# Fails on any finding (crash, sanitizer report, leak, timeout) or build failure.
#   fuzz/run.sh SECONDS [BUILD_DIR]
# Needs clang with libFuzzer (Debian: clang-14 and libclang-rt-14-dev), cmake, ninja, the library's build
# dependencies, and optionally the de_DE.UTF-8 locale for the decimal-comma checks.
set -eu

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz}
cc=${CC:-clang}
cxx=${CXX:-clang++}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DWVK_FUZZ=ON -DWVK_SANITIZE=ON -DWVK_BUILD_TESTS=OFF -DWVK_BUILD_BENCH=OFF
ninja -C "$build" coefffile_fuzzer numtext_fuzzer exports_fuzzer packets_fuzzer

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in coefffile numtext exports packets; do
  # New inputs go to a work corpus in the build directory; the committed seeds are only read.
  work=$build/corpus/$target
  artifacts=$build/artifacts/$target/
  mkdir -p "$work" "$artifacts"
  echo "== $target: $seconds s"
  if ! "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$root/fuzz/corpus/$target"; then
    echo "== $target: finding, see $artifacts" >&2
    status=1
  fi
done
exit $status
