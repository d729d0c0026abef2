#!/usr/bin/env bash
# Runs a command inside the current (private) session bus with a gnome-keyring
# daemon holding an unlocked login keyring, then stops the daemon.
set -u
export XDG_DATA_HOME_KEYRING="$(mktemp -d)"
keyring_home="$XDG_DATA_HOME_KEYRING"
if command -v gnome-keyring-daemon >/dev/null; then
    # The daemon keeps its keyrings under $XDG_DATA_HOME/keyrings; give it its own.
    eval "$(printf 'test\n' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export GNOME_KEYRING_CONTROL 2>/dev/null || true
fi
"$@"
status=$?
pkill -u "$(id -u)" -f "gnome-keyring-daemon --unlock" 2>/dev/null || true
rm -rf "$keyring_home"
exit $status
