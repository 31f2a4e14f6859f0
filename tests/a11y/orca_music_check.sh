#!/usr/bin/env bash
# Runs inside a11y_session.sh: the program plays on a private JACK server (dummy driver) with two
# tracks in its library; Tab to the track list and Enter must make Orca say "Playing: {name}."
# exactly once; Down then reads the next row by its track's name alone (no row number), S stops
# the music, and the Application key opens Song Actions on its first item, which Orca reads.
# Usage: orca_music_check.sh <program> <workdir>
set -euo pipefail
program="$1"; work="$2"
here="$(dirname "$0")"
source "$here/orca_lib.sh"
READY="Audio ready. Quorvel ready. Sound Effects window. 0 sound effects loaded. 2 tracks in the music library."
LIST="Music and Background Music window. Track list."
PLAYING="Playing: Opening Theme."
NEXT_ROW="Closing Theme."
STOPPED="Music stopped."
FIRST_ACTION="Play on Main Output."

# A server of our own, found by the program through JACK_DEFAULT_SERVER.
export JACK_DEFAULT_SERVER="quorvel-a11y-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 44100 -p 256 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_until 30 "the JACK server" jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log"; exit 1; }

mkdir -p "$APPDATA/Quorvel"
cat >"$APPDATA/Quorvel/config.json" <<CONF
{"audio": {"host_api": "JACK Audio Connection Kit", "output_device": "system"}}
CONF
/usr/bin/python3 "$here/music_library.py" "$APPDATA" "$work/music" 10 "Opening Theme" "Closing Theme"

start_orca
# PortAudio may miss a server that is still dropping the short-lived client of its own device
# probe, and the program then starts without it: start the program again until its audio is ready.
for attempt in 1 2 3 4 5; do
  mark=$(wc -l <"$spoken")
  start_program
  wait_until 60 "Orca to speak the ready sentence" said_after "$mark" "Quorvel ready."
  if tail -n +$((mark + 1)) "$spoken" | grep -qxF -- "$READY"; then break; fi
  echo "attempt $attempt: the program started without its audio:"
  tail -n +$((mark + 1)) "$spoken" | grep -F "Quorvel ready."
  [ "$attempt" -lt 5 ] || { echo "FAIL: the program never played on the JACK server"; exit 1; }
  kill "$program_pid"; wait "$program_pid" 2>/dev/null || true
done

keys=(Tab Return Down s Menu)
sentences=("$LIST" "$PLAYING" "$NEXT_ROW" "$STOPPED" "$FIRST_ACTION")
run_steps

echo "--- Orca transcript ---"; cat "$spoken"; echo "---"
status=0
n=$(tail -n +$((mark + 1)) "$spoken" | grep -cxF -- "$READY" || true)
[ "$n" -eq 1 ] || { echo "FAIL: the ready sentence was spoken $n times"; status=1; }
n=$(grep -cF -- "$PLAYING" "$spoken" || true)
[ "$n" -eq 1 ] || { echo "FAIL: \"$PLAYING\" was spoken $n times in all"; status=1; }
check_steps || status=1
[ $status -eq 0 ] && echo "OK: Orca said \"$PLAYING\" once for Enter in the track list"
exit $status
