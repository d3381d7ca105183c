#!/bin/sh
# Runs a command inside a private D-Bus session bus. With --keyring (the
# default) an unlocked gnome-keyring serves the Secret Service on it; with
# --no-secret-service the bus offers no services at all. HOME and the XDG
# folders point into a fresh temporary directory, removed afterwards.
set -eu

mode=keyring
case "${1:-}" in
  --keyring) mode=keyring; shift ;;
  --no-secret-service) mode=none; shift ;;
esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarlo-session.XXXXXX")
# The keyring daemon leaves only once the bus has gone and may still be
# writing its files: try the removal a few times, and never let it change
# the command's exit status.
cleanup() {
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$scratch" 2>/dev/null && return 0
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT INT TERM

export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

status=0
if [ "$mode" = keyring ]; then
  dbus-run-session -- sh -c '
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
    export GNOME_KEYRING_CONTROL
    "$@"' sh "$@" || status=$?
else
  # A bus that can activate nothing: no Secret Service will answer.
  cat > "$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-run-session --config-file="$scratch/bus.conf" -- "$@" || status=$?
fi
exit "$status"
