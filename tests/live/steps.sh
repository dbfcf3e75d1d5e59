#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the live program inside an X server of its own (started by the caller with
# with_xvfb.sh) and, counted from when its window shows, does each step of STEPS:
# "S:shot" takes shot_N.ppm of the root window with geometry_N (xwininfo of the
# program's window), "S:size=WxH" resizes the window, "S:KEY" presses KEY (an xdotool
# key name). "S:played=T" waits on what the program did rather than on the clock:
# until SDL's disk driver has written T seconds of sound (not silence) to OUT/audio.raw
# since the step before, however slow the machine; "S:heard=T" the same of OUT/heard.wav
# (with_pulse.sh's recording) from its start; "S:gone" waits until the program ends by
# itself. Then it holds Esc until the program ends. Leaves in OUT: stdout, stderr, the
# shots, exit_code, error, and times: the window shown, then each step's moment
# (date +%s.%N).
# S written +S counts from when the step before was done, so a loaded machine's slow
# step does not crowd the next.
# usage: steps.sh OUT "S:ACTION ..." PROGRAM ARGS...
set -u
out=$1 steps=$2
shift 2
source "$(dirname "$0")/start_live.sh"

size_of() { stat -c %s "$out/audio.raw" 2>/dev/null || echo 0; }
# Waits, at most two minutes, until "$@" succeeds; a wait that runs out is an error.
wait_for() {
  for _ in $(seq 1 1200); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "gave up waiting for: $*" >>"$out/error"
  return 1
}
gone() { ! kill -0 "$pid" 2>/dev/null; }
# The file $1 from byte $2 on holds $3 seconds of stereo frames that are not silent.
sounded() {
  python3 -c '
import array, sys
try:
    with open(sys.argv[1], "rb") as f:
        f.seek(int(sys.argv[2]))
        data = f.read()
except OSError:
    sys.exit(1)
frames = array.array("I", data[: len(data) // 4 * 4])
sys.exit(0 if len(frames) - frames.count(0) >= float(sys.argv[3]) * 44100 else 1)
' "$1" "$2" "$3"
}

echo "$shown" >"$out/times"
last=$shown
n=0
mark=0
for step in $steps; do
  s=${step%%:*} action=${step#*:}
  if [ "${s#+}" != "$s" ]; then
    sleep "$(awk -v a="$last" -v s="${s#+}" -v n="$(date +%s.%N)" 'BEGIN { p = a + s - n; printf("%.3f", (p > 0 ? p : 0)) }')"
  else
    sleep "$(until_after_shown "$s")"
  fi
  if [ "${action%%=*}" = played ]; then
    wait_for sounded "$out/audio.raw" "$mark" "${action#played=}"
  elif [ "${action%%=*}" = heard ]; then
    wait_for sounded "$out/heard.wav" 44 "${action#heard=}"
  elif [ "$action" = gone ]; then
    wait_for gone
  elif [ "$action" = shot ]; then
    n=$((n + 1))
    xwininfo -id "$win" >"$out/geometry_$n"
    import -window root -depth 8 "$out/shot_$n.ppm"
  elif [ "${action%%=*}" = size ]; then
    size=${action#size=}
    xdotool windowsize "$win" "${size%x*}" "${size#*x}"
  else
    xdotool key "$action"
  fi
  last=$(date +%s.%N)
  echo "$last" >>"$out/times"
  mark=$(size_of)
done

xdotool keydown Escape
wait_gone 1200  # the end after Esc is the event; a sanitizer build under load is slow to it
xdotool keyup Escape
kill -0 "$pid" 2>/dev/null && { echo "still running after Esc" >"$out/error"; kill "$pid"; }
wait "$pid"
echo $? >"$out/exit_code"
exit 0
