#!/usr/bin/env bash
# Runs inside a11y_session.sh: starts speech-dispatcher with a module that appends every utterance
# to a file, starts Orca, starts the real program, moves through the regions with Tab and presses
# the key of an empty slot, and checks that Orca spoke each of the program's sentences exactly once.
# Usage: orca_check.sh <program> <workdir>
set -euo pipefail
program="$1"; work="$2"
source "$(dirname "$0")/orca_lib.sh"
READY="Quorvel ready. Sound Effects window. 0 sound effects loaded. 0 tracks in the music library."
LIST="Music and Background Music window. Track list."
CONTROLS="Music playback controls. Page Up and Page Down adjust pitch."
SFX="Sound Effects window."
EMPTY_Q="Key Q is empty."
SENTINEL="Key W is empty."
# Said last: once Orca has spoken it, anything it said for the keys before it is in.
CLOSING="Key E is empty."

start_orca
start_program
# The audio status and the ready sentence come before the window is presented; Orca hears them
# together once it is.
wait_until 60 "Orca to speak the ready sentence" grep -qF -- "$READY" "$spoken"
grep -F -- "$READY" "$spoken" | grep -qE '^(Audio ready\.|Audio device could not be opened: )' || {
  echo "FAIL: the audio status did not come before the ready sentence"; cat "$spoken"; exit 1; }

keys=(Tab Tab Tab q w e)
sentences=("$LIST" "$CONTROLS" "$SFX" "$EMPTY_Q" "$SENTINEL" "$CLOSING")
run_steps

echo "--- Orca transcript ---"; cat "$spoken"; echo "---"
status=0
n=$(grep -cF -- "$READY" "$spoken" || true)
[ "$n" -eq 1 ] || { echo "FAIL: the ready sentence was spoken $n times"; status=1; }
check_steps || status=1
[ $status -eq 0 ] && echo "OK: Orca spoke every sentence of the program exactly once"
exit $status
