#!/usr/bin/env bash
# Runs inside a11y_session.sh: starts speech-dispatcher with a module that appends every utterance
# to a file, starts Orca, starts the program, presses F5 and waits until Orca has spoken the
# announced sentence exactly once.
# Usage: orca_check.sh <probe> <workdir>
set -euo pipefail
probe="$1"; work="$2"
SENTENCE="Crossfade two seconds. Next track queued."
# Announced after the sentence: once Orca has spoken it, anything it said for the sentence is in.
SENTINEL="Volume 75 percent."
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

"$probe" "$SENTENCE" "$SENTINEL" >"$work/probe.log" 2>&1 &
pids+=($!)
xdotool search --sync --onlyvisible --name "$TITLE" windowfocus --sync
# Orca presents the newly focused window; let it settle before the announcement.
wait_until 60 "Orca to present the window" grep -q "frame" "$spoken"
xdotool key F5

wait_until 60 "Orca to speak the announcement" grep -qF -- "$SENTENCE" "$spoken"
xdotool key F6
wait_until 60 "Orca to speak the second announcement" grep -qF -- "$SENTINEL" "$spoken"
n=$(grep -cF -- "$SENTENCE" "$spoken" || true)
echo "--- Orca transcript ---"; cat "$spoken"; echo "---"
if [ "$n" -ne 1 ]; then
  echo "FAIL: the sentence was spoken $n times"
  exit 1
fi
echo "OK: Orca spoke the announcement exactly once"
