#!/usr/bin/env bash
# Builds with warnings as errors and runs every test, stage by stage:
#   checks          formatting, clang-tidy, cppcheck and the include layering over the library's sources
#                   (scripts/checks.sh; nothing is compiled)
#   relwithdebinfo  GCC RelWithDebInfo build, all tests, and the install test (three consumers of the
#                   installed tree)
#   release         GCC Release build and all tests
#   asan            GCC Debug build under AddressSanitizer and UndefinedBehaviorSanitizer, all tests
#   tsan            GCC RelWithDebInfo build under ThreadSanitizer, all tests, then the soak (tests/soak) for
#                   a time scaled to the machine: 120 / nproc seconds (at least 10) on 2 nproc threads
#                   (at most 16); a soak still running at its limit has every thread's stack printed
#                   (tests/soak/watch.sh) and fails the stage
#   clang           clang build of the whole tree under AddressSanitizer and UndefinedBehaviorSanitizer
#                   with the fuzz targets, all tests, then each fuzz target for a bounded time
#   windows         MinGW-w64 cross-build of wvk.dll, dxrt.dll and the tests, all tests under Wine
# Ends with a one-line summary of what ran and what passed; fails if any stage failed.
#   WVK_STAGES="release tsan"   run only these stages (default: all, in the order above)
#   WVK_FUZZ_SECONDS=N          seconds per fuzz target (default 60)
#   WVK_JOBS=N                  parallel jobs (default: nproc)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=${WVK_JOBS:-$(nproc)}
fuzz_seconds=${WVK_FUZZ_SECONDS:-60}
stages=${WVK_STAGES:-checks relwithdebinfo release asan tsan clang windows}
export WVK_JOBS=$jobs

summary=()
failed=0
run_stage() {
  local name=$1 start=$SECONDS
  shift
  echo "==== $name"
  if "$@"; then
    summary+=("$name passed ($((SECONDS - start)) s)")
  else
    summary+=("$name FAILED ($((SECONDS - start)) s)")
    failed=1
  fi
}

# configure_build DIR CMAKE_ARGS...: configures and builds everything in DIR with warnings as errors.
configure_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DWVK_WERROR=ON "$@" && cmake --build "$dir" -j "$jobs"
}
run_ctest() {
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 900 "${@:2}"
}

stage_checks() {
  bash scripts/checks.sh
}
stage_relwithdebinfo() {
  configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo && run_ctest build
}
stage_release() {
  configure_build build-release -DCMAKE_BUILD_TYPE=Release -DWVK_BUILD_BENCH=OFF && run_ctest build-release -LE install
}
stage_asan() {
  configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DWVK_SANITIZE=address -DWVK_BUILD_BENCH=OFF &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_ctest build-asan
}
stage_tsan() {
  local soak_seconds=$((120 / jobs)) soak_threads=$((2 * jobs))
  ((soak_seconds < 10)) && soak_seconds=10
  ((soak_threads > 16)) && soak_threads=16
  configure_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWVK_SANITIZE=thread -DWVK_BUILD_BENCH=OFF &&
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan &&
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 bash tests/soak/watch.sh $((soak_seconds * 4 + 120)) \
      build-tsan/tests/soak/wvk_soak "$soak_seconds" "$soak_threads" "$RANDOM"
}
stage_clang() {
  configure_build build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DWVK_SANITIZE=address -DWVK_FUZZ=ON -DWVK_BUILD_TESTS=ON -DWVK_BUILD_BENCH=ON &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_ctest build-clang &&
    CC=clang CXX=clang++ bash fuzz/run.sh "$fuzz_seconds" "$PWD/build-clang"
}
stage_windows() {
  bash scripts/windows/test.sh
}

for stage in $stages; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "unknown stage: $stage" >&2
    exit 2
  fi
  run_stage "$stage" "stage_$stage"
done

line=$(printf '%s; ' "${summary[@]}")
echo "==== summary: ${line%; } ($SECONDS s in all, $jobs jobs)"
exit $failed
