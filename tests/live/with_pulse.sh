#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs COMMAND... with a PulseAudio server of its own, as a desktop's sound server: a
# null sink whose monitor parec records to OUT/heard.wav while COMMAND runs. The server
# lives in OUT (socket, runtime folder, home), so runs side by side never meet, and
# nothing of the user's own sound setup is read. SDL_AUDIODRIVER=pulseaudio for COMMAND.
# usage: with_pulse.sh OUT COMMAND...
set -u
out=$1
shift
mkdir -p "$out/pulse/run"
export HOME=$out/pulse XDG_RUNTIME_DIR=$out/pulse/run PULSE_RUNTIME_PATH=$out/pulse/run
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
# Realtime where the system grants it, as rtkit makes a desktop's server.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --realtime=yes --high-priority=yes \
  -L "module-native-protocol-unix socket=$out/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=heard format=s16le rate=44100 channels=2" \
  >"$out/pulse/log" 2>&1 &
server=$!
export PULSE_SERVER=unix:$out/pulse/native
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}
for _ in $(seq 1 200); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  { echo "the PulseAudio server never took a connection:"; cat "$out/pulse/log"; } >&2
  stop
  exit 3
fi
parec -d heard.monitor --format=s16le --rate=44100 --channels=2 --file-format=wav "$out/heard.wav" &
rec=$!
sleep 0.5
SDL_AUDIODRIVER=pulseaudio "$@"
status=$?
# What the server still holds reaches the monitor.
sleep 0.5
kill "$rec" 2>/dev/null
wait "$rec" 2>/dev/null
stop
exit "$status"
