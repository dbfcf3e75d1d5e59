#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh) and asks CURSOR (the cursor_shown helper) whether the pointer shows:
# moved over the window, after 1.6 s still, moved again, and moved off the window and
# left still. Then stops the program (SIGTERM). Leaves in OUT:
#   cursor     one answer a line, in that order
#   exit_code  the program's exit code; stdout, stderr  its output
# usage: idle_cursor.sh OUT CURSOR PROGRAM ARGS...
set -u
out=$1 cursor=$2
shift 2
source "$(dirname "$0")/start_live.sh"

eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
{
  xdotool mousemove "$cx" "$cy"; sleep 0.3; "$cursor"
  sleep 1.6; "$cursor"
  xdotool mousemove $((cx + 10)) $((cy + 10)); sleep 0.3; "$cursor"
  xdotool mousemove 0 0; sleep 1.6; "$cursor"
} >"$out/cursor" 2>&1
kill "$pid"
wait "$pid"
echo $? >"$out/exit_code"
exit 0
