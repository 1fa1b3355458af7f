#!/usr/bin/env bash
# Runs a command with a time limit; at the limit it prints every thread's stack and ends the command.
#   usage: watch.sh SECONDS COMMAND [ARGS...]
# Exits with the command's code, or 124 when the limit was reached. A process that hangs (under a
# sanitizer, inside the sanitizer's own runtime) then fails the run with its stacks in the log instead
# of holding it until an outer time-out kills it silently. The stacks come from gdb where it is
# installed, else from the kernel's /proc/PID/task/*/stack and the threads' wait channels.
set -uo pipefail
limit=$1
shift
"$@" &
pid=$!
sleep "$limit" &
timer=$!
wait -n -p first "$pid" "$timer"
code=$?
if [[ ${first:-} == "$pid" ]]; then
  kill "$timer" 2>/dev/null
  wait "$timer" 2>/dev/null
  exit "$code"
fi
echo "watch.sh: '$*' still running after $limit s; the stacks of its threads follow" >&2
if command -v gdb >/dev/null; then
  timeout 300 gdb -p "$pid" -batch -ex "info threads" -ex "thread apply all bt" </dev/null >&2 2>&1
else
  for task in /proc/"$pid"/task/*; do
    echo "thread ${task##*/}: $(cat "$task"/comm 2>/dev/null) waiting in $(cat "$task"/wchan 2>/dev/null)" >&2
    cat "$task"/stack >&2 2>/dev/null
  done
fi
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "watch.sh: ended it; failing" >&2
exit 124
