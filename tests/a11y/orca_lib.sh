# Sourced by the Orca checks, which run inside a11y_session.sh with `program` and `work` set:
# speech-dispatcher with a module that appends every utterance to a file, Orca, the program, and
# the key steps with their exactly-once check. Everything started here is stopped on exit, the
# last started first.
spoken="$work/spoken.txt"
: >"$spoken"
TITLE="Quorvel 2.0.1"

pids=()
cleanup() {
  local status=$? i
  if [ $status -ne 0 ]; then
    # What the reader said and logged is all there is to go on after a failure on another machine.
    echo "--- Orca transcript at the failure ---"; cat "$spoken"
    echo "--- end of orca.log ---"; tail -n 40 "$work/orca.log" 2>/dev/null || true
    echo "--- end of program.log ---"; tail -n 20 "$work/program.log" 2>/dev/null || true
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    stop_pid "${pids[$i]}"
  done
}

# SIGTERM, then SIGKILL after 10 s: a server hanging in its own shutdown must not hold the run.
stop_pid() {  # <pid>
  local n
  kill "$1" 2>/dev/null || true
  for ((n = 0; n < 50; n++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$1" 2>/dev/null; then
    echo "cleanup: $(ps -o comm= -p "$1" 2>/dev/null) ($1) did not end on SIGTERM; killed"
    kill -9 "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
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

# True when the transcript after line <from> has a line that contains <text>.
said_after() {  # <from> <text>
  tail -n +$(($1 + 1)) "$spoken" | grep -qF -- "$2"
}

start_orca() {
  local sd_conf="$XDG_CONFIG_HOME/speech-dispatcher"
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

  speech-dispatcher --run-single --timeout 0 --config-dir "$sd_conf" \
    --socket-path "$XDG_RUNTIME_DIR/speechd.sock" >"$work/speechd.log" 2>&1 &
  pids+=($!)
  export SPEECHD_ADDRESS="unix_socket:$XDG_RUNTIME_DIR/speechd.sock"
  wait_until 60 "speech-dispatcher" test -S "$XDG_RUNTIME_DIR/speechd.sock"

  mkdir -p "$work/orca"
  orca --replace --user-prefs "$work/orca" >"$work/orca.log" 2>&1 &
  pids+=($!)
  # Orca greets when it is ready to speak; it hears a window only once its listeners for window
  # activation and for shown objects are registered with the accessibility registry.
  wait_until 90 "Orca to start speaking" grep -q . "$spoken"
  wait_until 90 "Orca to listen for windows and notifications" orca_listening
}

orca_listening() {
  local events
  events=$(dbus-send --bus="$A11Y_BUS_ADDRESS" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/registry org.a11y.atspi.Registry.GetRegisteredEvents 2>/dev/null) || return 1
  grep -qF '"Window:Activate:"' <<<"$events" && grep -qF '"Object:StateChanged:Showing"' <<<"$events"
}

# Starts the program (its pid in program_pid) and gives its window the focus.
start_program() {
  "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  xdotool search --sync --onlyvisible --name "$TITLE" windowfocus --sync
}

# Each key of `keys` is pressed once the previous one's sentence was spoken; what Orca says from
# then on belongs to that key. `starts` records where each key's part of the transcript begins.
run_steps() {
  starts=()
  local i
  for i in "${!keys[@]}"; do
    starts+=("$(wc -l <"$spoken")")
    xdotool key "${keys[$i]}"
    wait_until 60 "Orca to say: ${sentences[$i]}" \
      sh -c 'tail -n +$(($1 + 1)) "$2" | grep -qxF -- "$3"' _ "${starts[$i]}" "$spoken" "${sentences[$i]}"
  done
}

# The sentence of a step must come exactly once in its part of the transcript (the next key's
# sentence closes the part; the last key's part is open-ended and only closes the one before).
# Returns non-zero after saying which step failed.
check_steps() {
  local status=0 i n part
  for ((i = 0; i + 1 < ${#keys[@]}; i++)); do
    part=$(sed -n "$((starts[$i] + 1)),$((starts[$i + 1]))p" "$spoken")
    n=$(printf '%s\n' "$part" | grep -cxF -- "${sentences[$i]}" || true)
    if [ "$n" -ne 1 ]; then
      echo "FAIL: after ${keys[$i]}, \"${sentences[$i]}\" was spoken $n times"
      status=1
    fi
  done
  return $status
}

# A JACK server of our own (dummy driver), found by the program through JACK_DEFAULT_SERVER.
start_jack() {  # <name>
  export JACK_DEFAULT_SERVER="$1-$$" JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 44100 -p 256 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
  pids+=($!)
  wait_until 30 "the JACK server" jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log"; exit 1; }
}

# PortAudio may miss a server that is still dropping the short-lived client of its own device
# probe, and the program then starts without it: start the program again until the ready
# sentence it speaks is <ready> (with its audio). Sets `mark` to where that start's part of the
# transcript begins.
start_program_with_audio() {  # <ready>
  local attempt
  for attempt in 1 2 3 4 5; do
    mark=$(wc -l <"$spoken")
    start_program
    wait_until 60 "Orca to speak the ready sentence" said_after "$mark" "Quorvel ready."
    if tail -n +$((mark + 1)) "$spoken" | grep -qxF -- "$1"; then return 0; fi
    echo "attempt $attempt: the program started without its audio:"
    tail -n +$((mark + 1)) "$spoken" | grep -F "Quorvel ready."
    kill "$program_pid"; wait "$program_pid" 2>/dev/null || true
  done
  echo "FAIL: the program never played on the JACK server"
  exit 1
}
