#!/usr/bin/env bash
# The time and peak memory to show and read large ordinary pictures (see
# bench_pictures.cpp), with the machine's load. Prints figures; never fails.
#   bash bench/pictures/run.sh [release build dir]
set -uo pipefail

BUILD=$(cd "${1:-build/release}" && pwd)
BENCH="$BUILD/bench/pictures/bench_pictures"
if [ ! -x "$BENCH" ]; then
    echo "bench_pictures is missing from $BUILD: build the release first (./dev build release)" >&2
    exit 0
fi
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BUILD/bench-homes/pictures"
echo "machine: $(nproc) CPUs, load at start:$(uptime | sed 's/.*load average//')"
"$BENCH" "$BUILD/bench-homes/pictures" 2>"$BUILD/bench-homes/pictures-stderr.log"
echo "machine load at end:$(uptime | sed 's/.*load average//')"
