#!/usr/bin/env bash
# The house habits as checks, in order: formatting (scripts/format.sh --check), clang-tidy with the
# checked-in .clang-tidy, cppcheck with the suppressions of scripts/cppcheck-suppressions.txt, and the
# layering of the includes. Each must report nothing; fails if any does.
#   scripts/checks.sh [FILE...]   check these library sources (default: every .cpp of the library's folders)
#   WVK_CHECK_LIST=PATH           or the sources listed in PATH, one a line
#   WVK_JOBS=N                    parallel jobs (default: nproc)
# clang-tidy reads the compile commands of a configure-only tree in build-checks (nothing is compiled).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${WVK_JOBS:-$(nproc)}
folders='core|host|kernels|filters|image|packets|denoise|cwt|scaling|coeffio|numeric'

if [ $# -gt 0 ]; then
  files=("$@")
elif [ -n "${WVK_CHECK_LIST:-}" ]; then
  mapfile -t files < <(grep -v -e '^[[:space:]]*$' -e '^#' "$WVK_CHECK_LIST")
else
  mapfile -t files < <(git ls-files '*.cpp' | grep -E "^($folders)/")
fi
# Headers are checked where the sources include them (clang-tidy) and with them (cppcheck, format).
mapfile -t headers < <(for f in "${files[@]}"; do h=${f%.cpp}.h; [ -f "$h" ] && echo "$h"; done)

failed=0
step() {
  echo "---- $1"
  shift
  if ! "$@"; then
    failed=1
  fi
}

step "format" bash scripts/format.sh --check "${files[@]}" "${headers[@]}"

tidy() {
  cmake -S . -B build-checks -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DWVK_WERROR=ON >/dev/null || return 1
  local out
  out=$(printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build-checks --quiet 2>/dev/null)
  local rc=$?
  printf '%s' "$out" | grep -E -A3 '(warning|error):'
  [ $rc -eq 0 ]
}
step "clang-tidy" tidy

step "cppcheck" cppcheck --std=c++20 --language=c++ -I. -Iinclude -DWVK_BUILDING_LIBRARY \
  --enable=warning,performance,portability --inline-suppr --quiet -j "$jobs" --error-exitcode=1 \
  --suppressions-list=scripts/cppcheck-suppressions.txt "${files[@]}"

step "layering" cmake -DROOT="$PWD" -P tests/layering/check_layers.cmake

exit $failed
