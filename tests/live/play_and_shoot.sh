#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh), takes screenshots of its window at given seconds after the window shows,
# holds Esc, and leaves what it saw in OUT:
#   times       window-shown time, then "start end" of each shot (date +%s.%N)
#   shot_N.ppm  the root window; geometry_N  xwininfo of the program's window
#   geometry_toggled  xwininfo after F11 and Alt+Enter
#   exit_code   the program's exit code; after  windows of that name left (empty: none)
# usage: play_and_shoot.sh OUT "SECONDS..." RESIZE(WxH or -) PROGRAM ARGS...
set -u
out=$1 shots=$2 resize=$3
shift 3
source "$(dirname "$0")/start_live.sh"
echo "$shown" >"$out/times"
[ "$resize" != - ] && xdotool windowsize "$win" "${resize%x*}" "${resize#*x}"

n=0
for s in $shots; do
  n=$((n + 1))
  sleep "$(until_after_shown "$s")"
  xwininfo -id "$win" >"$out/geometry_$n"
  a=$(date +%s.%N)
  import -window root -depth 8 "$out/shot_$n.ppm"
  b=$(date +%s.%N)
  echo "$a $b" >>"$out/times"
done

# Full screen and back (bare Xvfb does not apply it, but the window must come back
# at its size and the run go on).
xdotool key F11
sleep 0.3
xdotool key alt+Return
sleep 0.3
xwininfo -id "$win" >"$out/geometry_toggled"

# Held, so that a cue wait sees it even if a fade is running when it goes down.
xdotool keydown Escape
wait_gone 40
xdotool keyup Escape

wait_gone 1200
kill -0 "$pid" 2>/dev/null && { echo "still running after Esc" >"$out/error"; kill "$pid"; }
wait "$pid"
echo $? >"$out/exit_code"
xdotool search --name "$name" >"$out/after" 2>/dev/null
exit 0
