#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private D-Bus session, a throw-away HOME and
# XDG_RUNTIME_DIR, and gnome-keyring-daemon with a new login keyring, unlocked from a random
# password given on standard input. The daemon ends with the session when the command ends, and
# the folders are removed: nothing is left running or stored. The command sees
# QRX_TEST_SECRET_SERVICE=private.
#
#     scripts/private-secret-service.sh COMMAND [ARGS...]
set -euo pipefail

if [[ "${1-}" != "--inside-session" ]]; then
  (($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 0700 "$scratch/home" "$scratch/runtime"
  # Nothing of the user's own session or keyrings may be used.
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS
  status=0
  HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    dbus-run-session -- "$0" --inside-session "$@" || status=$?
  exit "$status"
fi
shift

password=$(head -c 24 /dev/urandom | base64)
printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
unset password

# The daemon forks before it has taken its name on the bus; wait for it (a client that came first
# would start a second, locked daemon by bus activation).
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

export QRX_TEST_SECRET_SERVICE=private
"$@"
