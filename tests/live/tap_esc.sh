#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh), taps Esc AT seconds after its window shows, for HOLD seconds, and
# waits for the program to end, at most LIMIT seconds after the window showed; a
# program still running then is told to stop (SIGTERM). Leaves what it saw in OUT:
#   times       window shown, Esc down, Esc up, process gone (date +%s.%N)
#   geometry    xwininfo of the window, a second after it showed
#   running     "yes" when the program outlived LIMIT
#   exit_code   the program's exit code; stdout, stderr  its output
# usage: tap_esc.sh OUT AT HOLD LIMIT PROGRAM ARGS...
set -u
out=$1 at=$2 hold=$3 limit=$4
shift 4
source "$(dirname "$0")/start_live.sh"

sleep "$(until_after_shown 1)"
xwininfo -id "$win" >"$out/geometry" 2>&1
sleep "$(until_after_shown "$at")"
down=$(date +%s.%N)
xdotool keydown Escape
sleep "$hold"
xdotool keyup Escape
up=$(date +%s.%N)

while kill -0 "$pid" 2>/dev/null; do
  [ "$(until_after_shown "$limit")" = "0.000" ] && break
  sleep 0.02
done
if kill -0 "$pid" 2>/dev/null; then
  echo yes >"$out/running"
  kill "$pid"
fi
wait "$pid"
echo $? >"$out/exit_code"
gone=$(date +%s.%N)
printf '%s\n%s\n%s\n%s\n' "$shown" "$down" "$up" "$gone" >"$out/times"
exit 0
