#!/usr/bin/env bash
# Runs inside a11y_session.sh: starts speech-dispatcher with a module that appends every utterance
# to a file, starts Orca, starts the real program, moves through the regions with Tab and presses
# the key of an empty slot, and checks that Orca spoke each of the program's sentences exactly once.
# Usage: orca_check.sh <program> <workdir>
set -euo pipefail
program="$1"; work="$2"
READY="Quorvel ready. Sound Effects window. 0 sound effects loaded. 0 tracks in the music library."
LIST="Music and Background Music window. Track list."
CONTROLS="Music playback controls. Page Up and Page Down adjust pitch."
SFX="Sound Effects window."
EMPTY_Q="Key Q is empty."
SENTINEL="Key W is empty."
# Said last: once Orca has spoken it, anything it said for the keys before it is in.
CLOSING="Key E is empty."
TITLE="Quorvel 2.0.1"
spoken="$work/spoken.txt"
: >"$spoken"

sd_conf="$XDG_CONFIG_HOME/speech-dispatcher"
mkdir -p "$sd_conf/modules" "$work/sd-logs"
cat >"$sd_conf/speechd.conf" <<CONF
LogLevel 3
LogDir "$work/sd-logs"
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "filelog" "sd_generic" "filelog.conf"
DefaultModule filelog
DefaultLanguage "en"
CONF
cat >"$sd_conf/modules/filelog.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >> $spoken"
AddVoice "en" "MALE1" "filelog"
DefaultVoice "filelog"
GenericLanguage "en" "english" "utf-8"
# One utterance a line: never cut a message at its sentence ends.
GenericDelimiters "|"
CONF

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

wait_until() {  # <seconds> <description> <command...>
  local limit=$1 what=$2; shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then echo "FAIL: timed out waiting for $what"; return 1; fi
    sleep 0.2
  done
}

speech-dispatcher --run-single --timeout 0 --config-dir "$sd_conf" \
  --socket-path "$XDG_RUNTIME_DIR/speechd.sock" >"$work/speechd.log" 2>&1 &
pids+=($!)
export SPEECHD_ADDRESS="unix_socket:$XDG_RUNTIME_DIR/speechd.sock"
wait_until 60 "speech-dispatcher" test -S "$XDG_RUNTIME_DIR/speechd.sock"

mkdir -p "$work/orca"
orca --replace --user-prefs "$work/orca" >"$work/orca.log" 2>&1 &
pids+=($!)
# Orca greets when it is ready to speak.
wait_until 90 "Orca to start speaking" grep -q . "$spoken"

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
xdotool search --sync --onlyvisible --name "$TITLE" windowfocus --sync
# The audio status and the ready sentence come before the window is presented; Orca hears them
# together once it is.
wait_until 60 "Orca to speak the ready sentence" grep -qF -- "$READY" "$spoken"
grep -F -- "$READY" "$spoken" | grep -qE '^(Audio ready\.|Audio device could not be opened: )' || {
  echo "FAIL: the audio status did not come before the ready sentence"; cat "$spoken"; exit 1; }

# Each key is pressed once the previous one's sentence was spoken; what Orca says from then on
# belongs to that key. The sentence of a step must come exactly once in its part of the
# transcript (the next key's sentence closes the part, the sentinel closes the last).
keys=(Tab Tab Tab q w e)
sentences=("$LIST" "$CONTROLS" "$SFX" "$EMPTY_Q" "$SENTINEL" "$CLOSING")
starts=()
for i in "${!keys[@]}"; do
  starts+=("$(wc -l <"$spoken")")
  xdotool key "${keys[$i]}"
  wait_until 60 "Orca to say: ${sentences[$i]}" \
    sh -c 'tail -n +$(($1 + 1)) "$2" | grep -qxF -- "$3"' _ "${starts[$i]}" "$spoken" "${sentences[$i]}"
done

echo "--- Orca transcript ---"; cat "$spoken"; echo "---"
status=0
n=$(grep -cF -- "$READY" "$spoken" || true)
[ "$n" -eq 1 ] || { echo "FAIL: the ready sentence was spoken $n times"; status=1; }
# The closing key's part is open-ended; it only ends the part before it.
for ((i = 0; i + 1 < ${#keys[@]}; i++)); do
  part=$(sed -n "$((starts[$i] + 1)),$((starts[$i + 1]))p" "$spoken")
  n=$(printf '%s\n' "$part" | grep -cxF -- "${sentences[$i]}" || true)
  if [ "$n" -ne 1 ]; then
    echo "FAIL: after ${keys[$i]}, \"${sentences[$i]}\" was spoken $n times"
    status=1
  fi
done
[ $status -eq 0 ] && echo "OK: Orca spoke every sentence of the program exactly once"
exit $status
