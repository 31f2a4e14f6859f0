#!/usr/bin/env bash
# A show as a performer using Orca plays it: the program on a private JACK server (dummy driver)
# with two effects and two tracks, driven by real X key presses. Orca's transcript must hold the
# program's sentence for each step, in order, each once, and nothing else from the program; the
# program's output ports must carry sound where the show expects it. Then Settings is opened from
# its menu and closed; in three dialogs the program's sentences must be heard while the dialog is
# still open (Apply in Settings, the automatic advance to the next track behind Next Queue,
# clearing a key in Sound Effect Assignments); Alt+F4 closes the program. Both effect keys also
# give the time from the X key event to the first sample at the ports.
# Usage: orca_show.sh <program> <probe> <workdir>
set -euo pipefail
program="$1"; probe="$2"; work="$3"
here="$(dirname "$0")"
source "$here/orca_lib.sh"
RATE=44100
UNDERRUNS="Audio buffer underruns detected. Increase the audio buffer size in Audio Settings."
READY="Audio ready. Quorvel ready. Sound Effects window. 2 sound effects loaded. 3 tracks in the music library."

start_jack quorvel-show

mkdir -p "$APPDATA/Quorvel" "$work/fx"
/usr/bin/python3 -c "
import sys; sys.path.insert(0, '$here')
from music_library import write_track
write_track('$work/fx/Horn.wav', 0.3)
write_track('$work/fx/Bell.wav', 0.3)
"
cat >"$APPDATA/Quorvel/config.json" <<CONF
{"audio": {"host_api": "JACK Audio Connection Kit", "output_device": "system"},
 "sfx": {"slots": {"q": "$work/fx/Horn.wav", "w": "$work/fx/Bell.wav"}},
 "ui": {"check_updates": false}}
CONF
/usr/bin/python3 "$here/music_library.py" "$APPDATA" "$work/music" 20 "Opening Theme" "Closing Theme" \
  "Station Break"

# A window manager, as on a desktop: it gives the keyboard to a dialog and back, and Alt+F4 closes.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
start_orca
start_program_with_audio "$READY"
show_start=$(wc -l <"$spoken")

coproc PROBE { "$probe" '^PortAudio[^:]*:' $RATE 2>"$work/probe.log"; }
pids+=($PROBE_PID)
ask() {  # <command>: one answer line from the probe
  echo "$1" >&"${PROBE[1]}"
  local answer
  read -r -t 30 answer <&"${PROBE[0]}" || { echo "FAIL: the probe did not answer $1"; exit 1; }
  echo "$answer"
}
read -r -t 60 greeting <&"${PROBE[0]}" || { echo "FAIL: the probe did not start"; exit 1; }
case "$greeting" in ready*) ;; *) echo "FAIL: probe: $greeting"; exit 1 ;; esac

status=0
expect_sound() {  # <what>
  local peak; peak=$(ask peak)
  if ! awk -v p="${peak#peak }" 'BEGIN { exit !(p > 0.01) }'; then
    echo "FAIL: no sound at the output ports $1 ($peak)"; status=1
  fi
}

# 1. Two effects, by their keys, while nothing else plays: each is heard, the first one timed.
ask peak >/dev/null
first=$(ask "key q")
echo "$first"
case "$first" in sound*) ;; *) echo "FAIL: Q: $first"; status=1 ;; esac
second=$(ask "key w")
echo "$second"
case "$second" in sound*) ;; *) echo "FAIL: W: $second"; status=1 ;; esac

# 2. The deck: each key waits for its sentence before the next one is pressed.
PITCH_DOWN=("Pitch: minus 1 semitones." "Pitch: minus 2 semitones." "Pitch: minus 3 semitones."
            "Pitch: minus 4 semitones." "Pitch: minus 5 semitones. Volume is decreasing.")
keys=(Tab Return Down q Page_Down Page_Down Page_Down Page_Down Page_Down ctrl+f Escape shift+s)
sentences=("Music and Background Music window. Track list." "Playing: Opening Theme."
           "Closing Theme." "Closing Theme queued as next." "${PITCH_DOWN[@]}"
           "Search active. Type to filter the track list." "Search closed."
           "Music stopped with reverb tail.")
ask peak >/dev/null
run_steps
check_steps || status=1
heard=("${sentences[@]}")
expect_sound "while the track played"
# The reverb tail dies away: the ports fall silent by themselves.
silent() { local p; p=$(ask peak); awk -v p="${p#peak }" 'BEGIN { exit !(p < 0.0005) }'; }
wait_until 30 "silence after the reverb tail" silent || status=1
# The probe's part is over; a client less on the server makes it run late less often.
echo quit >&"${PROBE[1]}"
wait "$PROBE_PID" 2>/dev/null || true

# 3. Settings from its menu, closed again with Escape: Orca presents the dialog, then the list.
# What is on screen is taken from AT-SPI; Orca's reading of it is waited for too, but on a starved
# machine the underrun warning (a notification) may cut that reading off, which is then reported.
atspi_wait() { /usr/bin/python3 "$here/atspi_wait.py" 30 "$@"; }
heard_or_cut() {  # <from> <text> <what>
  local cond='tail -n +$(($1 + 1)) "$2" | grep -qF -- "$3" || tail -n +$(($1 + 1)) "$2" | grep -qxF -- "$4"'
  wait_until 30 "Orca to read $3" sh -c "$cond" _ "$1" "$spoken" "$2" "$UNDERRUNS" || return 1
  said_after "$1" "$2" || echo "note: the underrun warning cut Orca's reading of $3"
}
mark=$(wc -l <"$spoken")
# Alt+S in one go, as a macro key sends it: the menu must stay open although Qt holds the Alt
# press back until Orca has seen it and delivers it after the menu opened.
xdotool key alt+s
atspi_wait menu || status=1
xdotool key g
atspi_wait active "Quorvel Settings" || status=1
heard_or_cut "$mark" "Quorvel Settings" "the Settings dialog" || status=1
mark=$(wc -l <"$spoken")
xdotool key Escape
atspi_wait active "$TITLE" || status=1
heard_or_cut "$mark" "Track list." "the track list" || status=1

# 4. Sentences said while a dialog is open are heard in it, at once: each must be spoken while its
# dialog is still the active window.
heard_in() {  # <from> <text> <dialog>
  wait_until 60 "Orca to say \"$2\" in $3" said_after "$1" "$2" || return 1
  atspi_wait active "$3" || { echo "FAIL: \"$2\" was heard only after $3 closed"; return 1; }
}
# Next Queue open while a track ends by itself: Closing Theme, queued in part 2 and kept by the
# reverb stop, follows Station Break.
keys=(Down Return Up)
sentences=("Station Break." "Playing: Station Break." "Closing Theme.")
run_steps
check_steps || status=1
heard+=("${sentences[@]}")
mark=$(wc -l <"$spoken")
xdotool key Menu
wait_until 30 "the Song Actions menu" said_after "$mark" "Play on Main Output" || status=1
press_until_said() {  # <from> <text> <key>: presses the key until Orca has said the text
  local n before
  for n in $(seq 1 12); do
    said_after "$1" "$2" && return 0
    before=$(wc -l <"$spoken")
    xdotool key "$3"
    # Orca echoes the key first; what it reads of the new focus comes after.
    wait_until 10 "Orca to read after $3" sh -c 'tail -n +$(($2 + 1)) "$1" | grep -qvix -- "$3 *"' \
      _ "$spoken" "$before" "$3" || true
  done
  said_after "$1" "$2" || { echo "FAIL: \"$2\" was never read"; return 1; }
}
press_until_said "$mark" "Open Next Queue" Down || status=1
mark=$(wc -l <"$spoken")
xdotool key Return
atspi_wait active "Next Queue" || status=1
heard_in "$mark" "Now playing: Closing Theme." "Next Queue" || status=1
xdotool key Escape
atspi_wait active "$TITLE" || status=1
# The status key: what plays with its time left, what is next and the microphone, in one line.
mark=$(wc -l <"$spoken")
xdotool key F2
wait_until 30 "the status" said_after "$mark" "Playing: Closing Theme, " || status=1
wait_until 30 "the status's end" said_after "$mark" " left. Queue empty. Microphone off." ||
  status=1
status_line=$(tail -n +$((mark + 1)) "$spoken" | grep -oE 'Playing: Closing Theme, [0-9:]+ left\. Queue empty\. Microphone off\.' | head -n 1)
mark=$(wc -l <"$spoken")
xdotool key s
wait_until 30 "the music to stop" said_after "$mark" "Music stopped." || status=1

# Opens a dialog from a menu and waits until Orca has presented it: it does not read the focus
# in a window before. Sets `mark` to where the dialog's part of the transcript begins.
open_from_menu() {  # <menu key> <item key> <dialog> <what Orca says of it>
  xdotool key "$1"
  atspi_wait menu || return 1
  mark=$(wc -l <"$spoken")
  xdotool key "$2"
  atspi_wait active "$3" || return 1
  wait_until 60 "Orca to present $3" said_after "$mark" "$4"
}

# Settings: the ducking amount one step up, Enter applies.
open_from_menu alt+s d "Quorvel Settings" "Quorvel Settings dialog" || status=1
mark=$(wc -l <"$spoken")
press_until_said "$mark" "Ducking amount" Tab || status=1
xdotool key Up
mark=$(wc -l <"$spoken")
xdotool key Return
heard_in "$mark" "Settings applied." "Quorvel Settings" || status=1
xdotool key Escape
atspi_wait active "$TITLE" || status=1

# Sound Effect Assignments: Down to Key Q, Delete, Yes.
open_from_menu alt+e a "Sound Effect Assignments" "List with 36 items." || status=1
press_until_said "$mark" "Key Q" Down || status=1
xdotool key Delete
atspi_wait active "Clear Slot" || status=1
mark=$(wc -l <"$spoken")
xdotool key y
heard_in "$mark" "Key Q cleared." "Sound Effect Assignments" || status=1
mark=$(wc -l <"$spoken")
xdotool key Escape
atspi_wait active "$TITLE" || status=1
heard_or_cut "$mark" "Track list." "the track list" || status=1

DIALOG_PART=("Now playing: Closing Theme." "Music stopped." "Settings applied." "Key Q cleared.")
[ -n "$status_line" ] && DIALOG_PART+=("$status_line")

# 5. Alt+F4 closes the program, which shuts down cleanly.
xdotool key alt+F4
closed() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_until 30 "the program to close" closed || status=1
grep -qF "Application closed cleanly." "$APPDATA/Quorvel/logs/activity.log" ||
  { echo "FAIL: no clean shutdown logged"; status=1; }

echo "--- Orca transcript of the show ---"; tail -n +$((show_start + 1)) "$spoken"; echo "---"
# Nothing from the program that the show did not ask for: every line Orca said is a step's
# sentence, a key it echoed, or its own reading of the focus (a dialog's reading is its title and
# its description, the Settings dialog's runs over two lines).
ORCA_OWN='^(tab|return|down|up|q|w|g|s|d|a|y|delete|page down|escape|S|F2|((left|right) )?(shift|control|alt)|list\.|List with [0-9]+ items\.|Opening Theme\.?|Closing Theme\.?|Search tracks.*|General\.|Quorvel Settings dialog .*| ?and library\.|(General|Ducking) page tab list\.|(Quorvel 2\.0\.1 )?frame\.|layered pane|)$'
ORCA_DIALOGS='^(Play on Main Output|Play on Monitor / Headphones|Add to Next Queue|Monitor & Queue as Next|Open Next Queue dot dot dot|Add Background Music / Music dot dot dot|Next Queue dialog Next Queue — [0-9]+ tracks?|Next Queue track list|Lower the music level.*|Ducking amount.*|Ducking recovery time.*|Apply push button|Close push button|[0-9.]+( %)?|Sound Effect Assignments dialog All 36 slots .*|Sound effect assignments|Key [0-9A-Z] — .*|alert Clear Slot|Remove the sound effect from Key Q\? The file on disk will not be deleted|No push button|Yes push button)\.?$'
# Sentences said in the moment a window is being presented are spoken together, in one line.
known=("${heard[@]}" "${DIALOG_PART[@]}" "$UNDERRUNS" "Sound effect assignments updated.")
only_known() {  # <line>: true when the line is nothing but the program's sentences
  KNOWN="$(printf '%s\n' "${known[@]}")" perl -e '
    my $line = shift;
    for my $s (sort { length($b) <=> length($a) } split /\n/, $ENV{KNOWN}) {
      my $q = quotemeta $s;
      $line =~ s/(?:^|(?<=\s))$q(?=\s|$)/ /g;
    }
    exit($line =~ /\S/ ? 1 : 0);' "$1"
}
# How often a sentence was said, alone or among others in a line.
times_said() {  # <sentence>
  tail -n +$((show_start + 1)) "$spoken" | S="$1" perl -ne '
    my $q = quotemeta $ENV{S}; $n += () = /(?:^|(?<=\. ))$q(?=\s|$)/g; END { print $n + 0 }'
}
unexpected=$(tail -n +$((show_start + 1)) "$spoken" | while IFS= read -r line; do
  line="${line%"${line##*[![:space:]]}"}"
  # The underrun warning is true on a starved machine, where the dummy server runs late.
  only_known "$line" && continue
  [[ "$line" =~ $ORCA_OWN ]] && continue
  [[ "$line" =~ $ORCA_DIALOGS ]] && continue
  printf '%s\n' "$line"
done)
if [ -n "$unexpected" ]; then
  echo "FAIL: Orca said what no step asked for:"; printf '%s\n' "$unexpected"; status=1
fi
# The program's own announcements come once in the whole show; the list's name and its rows are
# read again by Orca whenever the list takes the focus back.
for s in "${heard[@]}" "${DIALOG_PART[@]}"; do
  case "$s" in "Music and Background Music window. Track list." | "Closing Theme.") continue ;; esac
  n=$(times_said "$s")
  [ "$n" -eq 1 ] || { echo "FAIL: \"$s\" was spoken $n times in the show"; status=1; }
done
[ $status -eq 0 ] && echo "OK: the show was heard step by step; key to sound: Q ${first#sound q }, W ${second#sound w }"
exit $status
