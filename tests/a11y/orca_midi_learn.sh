#!/usr/bin/env bash
# A learn session as a performer using Orca runs it: the program on a private JACK server, a MIDI
# controller (jack_midiseq, hitting note 36 every two seconds) plugged in while the MIDI
# Controllers dialog waits for it, all driven by real X key presses. Orca must say that the
# controller was connected, that the pad was assigned, what the pad sends while the dialog is
# open, and that the controller was disconnected. Prints Orca's transcript.
# Usage: orca_midi_learn.sh <program> <workdir>
set -euo pipefail
program="$1"; work="$2"
here="$(dirname "$0")"
source "$here/orca_lib.sh"
READY="Audio ready. Quorvel ready. Sound Effects window. 1 sound effect loaded. 0 tracks in the music library."

start_jack quorvel-midi
mkdir -p "$APPDATA/Quorvel" "$work/fx"
/usr/bin/python3 -c "
import sys; sys.path.insert(0, '$here')
from music_library import write_track
write_track('$work/fx/Horn.wav', 0.3)
"
cat >"$APPDATA/Quorvel/config.json" <<CONF
{"audio": {"host_api": "JACK Audio Connection Kit", "output_device": "system"},
 "sfx": {"slots": {"1": "$work/fx/Horn.wav"}},
 "ui": {"check_updates": false}}
CONF

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
start_orca
start_program_with_audio "$READY"

step() {  # <seconds> <sentence> <key...>: presses the keys, then waits for Orca to say it
  local limit=$1 sentence=$2 from; shift 2
  from=$(wc -l <"$spoken")
  xdotool key --delay 300 "$@"
  wait_until "$limit" "Orca to say: $sentence" said_after "$from" "$sentence"
}

step 30 "MIDI Controllers" alt+s t
# The command list starts at Key 1.
step 30 "Hit a pad or move a control for Key 1." alt+l
from=$(wc -l <"$spoken")
jack_midiseq pads 88200 0 36 4410 >"$work/midiseq.log" 2>&1 &
seq_pid=$!
pids+=($seq_pid)
wait_until 30 "the controller to be announced" said_after "$from" "MIDI controller pads:out connected."
wait_until 30 "the pad to be assigned" said_after "$from" "Note 36 on channel 1 assigned to Key 1."
wait_until 30 "the pad to be spoken" said_after "$from" "Note 36 on channel 1: Key 1."
# Closing the dialog stores the mapping.
xdotool key Escape
wait_until 30 "the mapping to be stored" grep -q '"command": "key:1"' "$APPDATA/Quorvel/config.json"
from=$(wc -l <"$spoken")
kill "$seq_pid"; wait "$seq_pid" 2>/dev/null || true
wait_until 30 "the controller to be let go" said_after "$from" "MIDI controller pads:out disconnected."

echo "--- Orca transcript ---"; cat "$spoken"; echo "---"
echo "OK: a learn session heard through Orca"
