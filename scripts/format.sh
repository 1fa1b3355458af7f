#!/usr/bin/env bash
# Formats the C and C++ sources with the project's .clang-format; generated tables keep their generators' layout.
# With --check, lists the files that are not formatted and fails if there are any; files named after
# --check are checked instead of every one (those that the rule above leaves out are skipped).
set -euo pipefail
cd "$(dirname "$0")/.."
keep() { grep -v -e '^include/' -e '_tables\.h$' -e '_golden\.h$' -e '_reference\.h$'; }
if [ "${1:-}" = "--check" ]; then
  shift
  if [ $# -gt 0 ]; then
    mapfile -t files < <(printf '%s\n' "$@" | keep)
  else
    mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' | keep)
  fi
  [ ${#files[@]} -gt 0 ] || exit 0
  # One clang-format per file, several at a time; each prints the name of a file it would change.
  bad=$(printf '%s\0' "${files[@]}" |
    xargs -0 -P "${WVK_JOBS:-$(nproc)}" -I{} sh -c 'clang-format "$1" | cmp -s - "$1" || echo "not formatted: $1"' _ {})
  [ -z "$bad" ] && exit 0
  echo "$bad"
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' | keep)
clang-format -i "${files[@]}"
