#!/usr/bin/env bash
# Formats the C and C++ sources with the project's .clang-format; generated tables keep their generators' layout.
# With --check, lists the files that are not formatted and fails if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v -e '^include/' -e '_tables\.h$' -e '_golden\.h$' -e '_reference\.h$')
if [ "${1:-}" = "--check" ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! clang-format "$f" | cmp -s - "$f"; then echo "not formatted: $f"; bad=1; fi
  done
  exit $bad
fi
clang-format -i "${files[@]}"
