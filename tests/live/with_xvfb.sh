#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs COMMAND... inside an X server of its own. Xvfb picks a free display itself
# (-displayfd), so servers started at the same moment never reach for the same number,
# and it writes the number only once it takes connections. -noreset: a server that
# resets when its last client leaves (the scripts' probes come and go) can refuse the
# program's connection while it does.
# usage: with_xvfb.sh SCREEN(WxHxD) COMMAND...
set -u
screen=$1
shift
log=$(mktemp)
exec {xfd}< <(exec Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp -noreset 2>"$log")
xpid=$!
if ! read -r -t 60 -u "$xfd" number || [ -z "$number" ]; then
  echo "Xvfb gave no display number:" >&2
  cat "$log" >&2
  kill "$xpid" 2>/dev/null
  rm -f "$log"
  exit 3
fi
exec {xfd}<&-
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
"$@"
status=$?
kill "$xpid" 2>/dev/null
for _ in $(seq 1 100); do
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.05
done
rm -f "$log"
exit "$status"
