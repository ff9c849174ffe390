#!/bin/sh
# Runs a command beside services of its own, as a desktop session has them: a private session
# bus (nothing on it is started on demand) and a PipeWire daemon with WirePlumber, in a fresh
# runtime folder. Every service is ended afterwards; the command's exit status is kept.
#   with_services.sh COMMAND [ARG...]
set -eu

tmp=$(mktemp -d /tmp/orvel-portal.XXXXXX)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM

export XDG_RUNTIME_DIR="$tmp/runtime" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export XDG_STATE_HOME="$tmp/state" XDG_CACHE_HOME="$tmp/cache"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset PIPEWIRE_REMOTE WAYLAND_DISPLAY

# Waits up to 10 s for a file (a socket) to appear.
wait_for() {
  n=0
  while [ ! -e "$1" ]; do
    n=$((n + 1))
    [ $n -gt 100 ] && { echo "with_services: $2 did not start" >&2; cat "$tmp"/*.log >&2; exit 1; }
    sleep 0.1
  done
}

cat > "$tmp/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$tmp/bus.conf" --nofork >"$tmp/dbus.log" 2>&1 &
pids="$pids $!"
wait_for "$XDG_RUNTIME_DIR/bus" "dbus-daemon"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

pipewire >"$tmp/pipewire.log" 2>&1 &
pids="$pids $!"
wait_for "$XDG_RUNTIME_DIR/pipewire-0" "pipewire"
wireplumber >"$tmp/wireplumber.log" 2>&1 &
pids="$pids $!"

status=0
"$@" || status=$?
[ $status -eq 0 ] || { echo "== service logs" >&2; tail -n 20 "$tmp"/*.log "$XDG_RUNTIME_DIR"/*.log >&2; }
exit $status
