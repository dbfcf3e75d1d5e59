# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the live scripts: starts "$@" (the program) with the dummy audio driver
# (unless the caller set SDL_AUDIODRIVER, even to "" for SDL's own choice) under the
# caller's X server, its output in $out, and waits until its window shows.
# Sets pid, win (the window's id) and shown (date +%s.%N); if the window never shows,
# records that in $out/error and $out/exit_code and exits 1. Gives the scripts
# until_after_shown and wait_gone.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER-dummy} SDL_VIDEODRIVER=x11
# For sanitizer builds: what the system libraries keep is not ours to report, and the
# list of what was left out would read as a message on stderr.
export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
title=firechronicle
name="^$title\$"

# with_xvfb.sh hands over a server that takes connections; a display given some other
# way may still be starting.
for _ in $(seq 1 200); do
  xdpyinfo >/dev/null 2>"$out/display_error" && break
  sleep 0.05
done
if ! xdpyinfo >/dev/null 2>>"$out/display_error"; then
  { echo "the X server on $DISPLAY never took a connection:"; cat "$out/display_error"; } >"$out/error"
  echo 3 >"$out/exit_code"
  exit 1
fi

"$@" >"$out/stdout" 2>"$out/stderr" &
pid=$!

win=
for _ in $(seq 1 1500); do
  win=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
shown=$(date +%s.%N)
if [ -z "$win" ]; then
  echo "the window never showed" >"$out/error"
  kill "$pid" 2>/dev/null
  wait "$pid"
  echo $? >"$out/exit_code"
  exit 1
fi

# Seconds from now until `shown` + $1 (0.000 once that has passed).
until_after_shown() {
  awk -v a="$shown" -v s="$1" -v n="$(date +%s.%N)" 'BEGIN { p = a + s - n; printf("%.3f", (p > 0 ? p : 0)) }'
}

# Waits up to $1 tenths of a second for the program to end.
wait_gone() {
  for _ in $(seq 1 "$1"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
}
