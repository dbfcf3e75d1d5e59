#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh), waits until its window shows, then SECONDS more, takes a shot of the
# window and asks it to close the way a window manager does (CLOSER, the close_window
# helper). Leaves what it saw in OUT:
#   times      window shown, close asked, process gone (date +%s.%N)
#   shot.ppm   the window just before the close; closer  the closer's output
#   exit_code  the program's exit code; after  windows of that name left (empty: none)
#   error      what went wrong, if anything
# usage: close_at.sh OUT SECONDS CLOSER PROGRAM ARGS...
set -u
out=$1 at=$2 closer=$3
shift 3
source "$(dirname "$0")/start_live.sh"

sleep "$(until_after_shown "$at")"
import -window "$win" -depth 8 "$out/shot.ppm" 2>"$out/shot_error"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the program ended before the close" >"$out/error"
  wait "$pid"
  echo $? >"$out/exit_code"
  exit 1
fi
asked=$(date +%s.%N)
"$closer" "$title" >"$out/closer" 2>&1
closer_status=$?
if [ "$closer_status" -ne 0 ]; then
  echo "the closer failed with status $closer_status: $(cat "$out/closer")" >"$out/error"
fi

# Gone at once in practice; the bound only keeps a hung program from hanging the test.
wait_gone 300
if kill -0 "$pid" 2>/dev/null; then
  echo "still running 30 s after the close" >>"$out/error"
  kill "$pid"
fi
wait "$pid"
echo $? >"$out/exit_code"
gone=$(date +%s.%N)
printf '%s\n%s\n%s\n' "$shown" "$asked" "$gone" >"$out/times"
xdotool search --name "$name" >"$out/after" 2>/dev/null
exit 0
