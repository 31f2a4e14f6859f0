#!/usr/bin/env bash
# Runs a command inside a private desktop session: its own D-Bus session bus, the AT-SPI
# accessibility bus, an Xvfb display and a scratch HOME. Everything started here is stopped here.
# Usage: a11y_session.sh <workdir> <command...>
set -euo pipefail
work="$1"; shift
if [ -z "${A11Y_SESSION_INNER:-}" ]; then rm -rf "$work"; fi
mkdir -p "$work"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${A11Y_SESSION_INNER:-}" ]; then
  export A11Y_SESSION_INNER=1
  # The session's output goes to a file, shown when it ends: a service the bus started and left
  # behind then holds that file, not the test runner's output.
  status=0
  dbus-run-session -- "$0" "$work" "$@" >"$work/session.out" 2>&1 || status=$?
  cat "$work/session.out"
  exit $status
fi

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" APPDATA="$work/appdata"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$APPDATA"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 GTK_A11Y=atspi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1

pids=()
cleanup() {
  local n
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # SIGKILL after 10 s: a server hanging in its own shutdown must not hold the run.
  for ((n = 0; n < 50; n++)); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.2
  done
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      echo "cleanup: $(ps -o comm= -p "$pid" 2>/dev/null) ($pid) did not end on SIGTERM; killed"
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A display of our own; Xvfb writes the number it chose.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
a11y_address=""
for _ in $(seq 1 300); do
  a11y_address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') && [ -n "$a11y_address" ] && break
  sleep 0.1
done
[ -n "$a11y_address" ] || { echo "the accessibility bus did not start"; cat "$work/atspi.log"; exit 1; }
# The registry must answer before any application starts, or the application never joins the
# desktop that screen readers see.
registry_ready=0
for _ in $(seq 1 300); do
  if dbus-send --bus="$a11y_address" --print-reply --dest=org.a11y.atspi.Registry \
      /org/a11y/atspi/accessible/root org.freedesktop.DBus.Properties.Get \
      string:org.a11y.atspi.Accessible string:ChildCount >/dev/null 2>&1; then
    registry_ready=1; break
  fi
  sleep 0.1
done
[ "$registry_ready" = 1 ] || { echo "the accessibility registry did not start"; exit 1; }
export A11Y_BUS_ADDRESS="$a11y_address"

"$@"
