#!/usr/bin/env bash
# Runs a command with a private Secret Service: a gnome-keyring daemon on the
# current session bus (start this under dbus-run-session) with a fresh,
# unlocked default keyring in a temporary folder. The user's own keyring is
# never touched. Works without a display and as root (CI).
#   dbus-run-session -- tools/with-test-keyring.sh <command> [args...]
# With --no-keyring the daemon starts with no keyring at all, as on a first
# login that never made one: the first write asks to create the default one.
#   dbus-run-session -- tools/with-test-keyring.sh --no-keyring <command> [args...]
set -u

with_keyring=1
if [ "${1:-}" = --no-keyring ]; then
    with_keyring=
    shift
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "with-test-keyring: no session bus; run under dbus-run-session" >&2
    exit 2
fi

keyring_home=$(mktemp -d)
daemon_pid=

cleanup() {
    if [ -n "$daemon_pid" ]; then
        kill "$daemon_pid" 2>/dev/null
        wait "$daemon_pid" 2>/dev/null
    fi
    rm -rf "$keyring_home"
}
trap cleanup EXIT

# The daemon keeps keyrings under $XDG_DATA_HOME/keyrings and its control
# socket under $XDG_RUNTIME_DIR/keyring; give it private ones. Given a password
# on stdin it creates the "login" keyring with it, unlocked, as the default
# collection. It stays in the foreground so that its pid is ours to stop.
mkdir -p "$keyring_home/data" "$keyring_home/runtime"
chmod 700 "$keyring_home/runtime"
if [ -n "$with_keyring" ]; then
    printf 'test' | XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/runtime" \
        gnome-keyring-daemon --foreground --unlock --components=secrets >"$keyring_home/daemon.log" 2>&1 &
else
    XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/runtime" \
        gnome-keyring-daemon --foreground --components=secrets </dev/null >"$keyring_home/daemon.log" 2>&1 &
fi
daemon_pid=$!

# Wait until it owns the Secret Service name on the bus.
ready=
for _ in $(seq 1 100); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
        ready=1
        break
    fi
    if ! kill -0 "$daemon_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "with-test-keyring: the keyring daemon did not start:" >&2
    cat "$keyring_home/daemon.log" >&2
    exit 1
fi

# Tests that write to the Secret Service run only where this is set, so a
# plain ctest in a desktop session never writes into the user's keyring.
export BRISOLT_TEST_KEYRING=1
"$@"
