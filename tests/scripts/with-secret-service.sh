#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked, throw-away keyring, so that the
# Secret Service code path is tested without touching the user's own keyring.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NERIX_TEST_SECRET_SERVICE=1
exec dbus-run-session -- bash -c '
  printf "%s" "throw-away" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' bash "$@" 2> >(grep -v "Failed to set fd limit" >&2)
