#!/bin/bash
# Runs the live program inside an X server of its own (started by the caller with
# xvfb-run), waits until its window shows, then SECONDS more, takes a shot of the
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
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11
# For sanitizer builds: what the system libraries keep is not ours to report, and the
# list of what was left out would read as a message on stderr.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
title=firechronicle
name="^$title\$"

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

now=$(date +%s.%N)
pause=$(awk -v a="$shown" -v s="$at" -v n="$now" 'BEGIN { p = a + s - n; printf("%.3f", (p > 0 ? p : 0)) }')
sleep "$pause"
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
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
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
