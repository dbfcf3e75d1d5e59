#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh) and asks CURSOR (the cursor_shown helper) whether the pointer shows:
# moved over the window, then still until it hides, moved again until it shows, and
# moved off the window and left still. The waits are on the pointer's state, at most a
# minute each, not set times. Then stops the program (SIGTERM). Leaves in OUT:
#   cursor     the state each wait ended on, one a line, in that order
#   hid_after  seconds from the first move over the window until the pointer hid
#   shown_after  seconds from the second move until it showed again
#   exit_code  the program's exit code; stdout, stderr  its output
# usage: idle_cursor.sh OUT CURSOR PROGRAM ARGS...
set -u
out=$1 cursor=$2
shift 2
source "$(dirname "$0")/start_live.sh"

# Asks until the pointer is $1; prints the last answer.
until_cursor() {
  local now=
  for _ in $(seq 1 600); do
    now=$("$cursor" 2>&1)
    [ "$now" = "$1" ] && break
    sleep 0.1
  done
  echo "$now"
}

eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
{
  xdotool mousemove "$cx" "$cy"; moved=$(date +%s.%N); until_cursor shown
  until_cursor hidden; hid=$(date +%s.%N)
  xdotool mousemove $((cx + 10)) $((cy + 10)); again=$(date +%s.%N); until_cursor shown; back=$(date +%s.%N)
  # Off the window nothing hides it: well past the second over the picture takes.
  xdotool mousemove 0 0; sleep 1.6; "$cursor"
} >"$out/cursor" 2>&1
awk -v a="$moved" -v b="$hid" 'BEGIN { printf("%.3f\n", b - a) }' >"$out/hid_after"
awk -v a="$again" -v b="$back" 'BEGIN { printf("%.3f\n", b - a) }' >"$out/shown_after"
kill "$pid"
wait "$pid"
echo $? >"$out/exit_code"
exit 0
