#!/usr/bin/env bash
# The intake after slow pictures and quits during a large decode (see
# bench_intake.cpp), with the machine's load. No screen is needed: the card
# is drawn offscreen. Prints figures; never fails.
#   bash bench/intake/run.sh [release build dir] [intake,heic,quits,memory]   or   ./dev bench intake [parts]
set -uo pipefail

BUILD=$(cd "${1:-build/release}" && pwd)
BENCH="$BUILD/bench/intake/bench_intake"
if [ ! -x "$BENCH" ] || [ ! -x "$BUILD/brisolt" ]; then
    echo "bench_intake or brisolt is missing from $BUILD: build the release first (./dev build release)" >&2
    exit 0
fi
export QT_QPA_PLATFORM=offscreen
# No session bus: the user's keyring and desktop are not the bench's to touch.
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$BUILD/bench-homes"

echo "machine: $(nproc) CPUs, load at start:$(uptime | sed 's/.*load average//')"
"$BENCH" "$BUILD/bench-homes/intake" "$BUILD/brisolt" ${2:+"$2"} 2>"$BUILD/bench-homes/intake-stderr.log"
echo "machine load at end:$(uptime | sed 's/.*load average//')"
