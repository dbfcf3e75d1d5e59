#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh) and, counted from when its window shows, does each step of STEPS:
# "S:shot" takes shot_N.ppm of the root window with geometry_N (xwininfo of the
# program's window), "S:size=WxH" resizes the window, "S:KEY" presses KEY (an xdotool
# key name). Then it holds Esc until
# the program ends. Leaves in OUT: stdout, stderr, the shots, exit_code, error.
# usage: steps.sh OUT "S:ACTION ..." PROGRAM ARGS...
set -u
out=$1 steps=$2
shift 2
source "$(dirname "$0")/start_live.sh"

n=0
for step in $steps; do
  s=${step%%:*} action=${step#*:}
  sleep "$(until_after_shown "$s")"
  if [ "$action" = shot ]; then
    n=$((n + 1))
    xwininfo -id "$win" >"$out/geometry_$n"
    import -window root -depth 8 "$out/shot_$n.ppm"
  elif [ "${action%%=*}" = size ]; then
    size=${action#size=}
    xdotool windowsize "$win" "${size%x*}" "${size#*x}"
  else
    xdotool key "$action"
  fi
done

xdotool keydown Escape
wait_gone 100
xdotool keyup Escape
kill -0 "$pid" 2>/dev/null && { echo "still running after Esc" >"$out/error"; kill "$pid"; }
wait "$pid"
echo $? >"$out/exit_code"
exit 0
