#!/usr/bin/env bash
# The desktop of a session of tests stays made from its first test to its
# last (scripts/common.sh holds it; testing/desktop_holder_main.cpp says why):
# programs started a few at a time, as a test starts a test program and the
# programs it drives, after more than the second in which Wine closes an
# unused desktop, all get message-only windows. Where the desktop closes, the
# programs that start while explorer.exe makes it again get top-level windows
# instead, about one in twenty here (and then find nothing under HWND_MESSAGE).
# Runs in the session's prefix ($WINEPREFIX, as test.sh sets it).
#   desktop_test.sh x86|x64 CHILD_EXE
# CHILD_EXE is the tools' child program (testing/tests/tools_child_main.cpp):
# "window 0" makes its message-only window and ends, with exit code 97 when
# the window it got is a top-level one.
set -uo pipefail
arch=$1
child=$2
run="$(dirname "$0")/../../testing/wine-run.sh"
rounds=8
starts=16

declare -A outcomes=()
for round in $(seq "$rounds"); do
  sleep 1.5  # longer than Wine keeps a desktop that nobody uses
  pids=()
  for _ in $(seq "$starts"); do
    "$run" "$arch" "$child" window 0 >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.03
  done
  for pid in "${pids[@]}"; do
    wait "$pid"
    status=$?
    outcomes[$status]=$(( ${outcomes[$status]:-0} + 1 ))
  done
done

total=$((rounds * starts))
good=${outcomes[0]:-0}
echo "$good of $total programs got a message-only window"
if [ "$good" -ne "$total" ]; then
  for status in "${!outcomes[@]}"; do
    [ "$status" = 0 ] && continue
    case "$status" in
      97) what="a top-level window in place of a message-only one (no HWND_MESSAGE parent)" ;;
      98) what="no window at all" ;;
      *) what="exit status $status" ;;
    esac
    echo "FAILED: ${outcomes[$status]} of $total: $what"
  done
  exit 1
fi
