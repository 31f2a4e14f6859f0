#!/usr/bin/env bash
# Runs inside a11y_session.sh: the program plays on a private JACK server (dummy driver) with two
# tracks in its library; Tab to the track list and Enter must make Orca say "Playing: {name}."
# exactly once; Down then reads the next row by its track's name alone (no row number), Shift+F6
# sorts by artist and Ctrl+Shift+R rescans the list, each said once, S stops the music, Ctrl+F3
# turns live assist on and says the hour's fill once, and the Application key opens Song Actions
# on its first item, which Orca reads.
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
BY_ARTIST="Sort order: by artist."
RESCANNED="Rescan done: 0 missing, 0 changed."
LIVE_ASSIST="Automation: live assist. Added 2 tracks to the hour."

start_jack quorvel-a11y

mkdir -p "$APPDATA/Quorvel"
cat >"$APPDATA/Quorvel/config.json" <<CONF
{"audio": {"host_api": "JACK Audio Connection Kit", "output_device": "system"}}
CONF
/usr/bin/python3 "$here/music_library.py" "$APPDATA" "$work/music" 10 "Opening Theme" "Closing Theme"
cat >"$APPDATA/Quorvel/automation.json" <<SETUP
{"categories": [{"name": "Music", "kind": "folder", "value": "$work/music"}],
 "clocks": [{"name": "Hour", "steps": [{"kind": "song", "category": "Music"}]}]}
SETUP

start_orca
start_program_with_audio "$READY"

keys=(Tab Return Down shift+F6 ctrl+shift+r s ctrl+F3 Menu)
sentences=("$LIST" "$PLAYING" "$NEXT_ROW" "$BY_ARTIST" "$RESCANNED" "$STOPPED" "$LIVE_ASSIST"
           "$FIRST_ACTION")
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
