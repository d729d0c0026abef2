#!/usr/bin/env bash
# The time and peak memory to show and read large ordinary pictures (see
# bench_pictures.cpp), their parts alone and in the program's capture path,
# with the machine's load; with --beside <rev>, the same bench built against
# <rev>'s src/ (in a worktree under build/beside/) is run on the same
# pictures after it, to put the two side by side. No screen is needed.
# Prints figures; never fails.
#   bash bench/pictures/run.sh [release build dir] [--beside <rev>] [parts,program] [picture names, comma-separated]
#   ./dev bench pictures [--beside <rev>] [parts,program] [picture names]
set -uo pipefail

BUILD=build/release
if [ $# -gt 0 ] && [ -d "$1" ]; then BUILD=$1; shift; fi
BUILD=$(cd "$BUILD" && pwd)
beside=""
if [ "${1:-}" = --beside ]; then beside=${2:?--beside takes a revision}; shift 2; fi
BENCH="$BUILD/bench/pictures/bench_pictures"
if [ ! -x "$BENCH" ]; then
    echo "bench_pictures is missing from $BUILD: build the release first (./dev build release)" >&2
    exit 0
fi
export QT_QPA_PLATFORM=offscreen
# No session bus: the user's keyring and desktop are not the bench's to touch.
unset DBUS_SESSION_BUS_ADDRESS
FIXTURES="$BUILD/bench-homes/pictures"
mkdir -p "$FIXTURES"

# Today's bench and what it is built from, against <rev>'s src/: its path.
build_beside() {
    local rev root tree
    rev=$(git rev-parse --short "$1^{commit}") || return 1
    root=$(git rev-parse --show-toplevel)
    tree=$root/build/beside/$rev
    if [ ! -e "$tree/.git" ]; then
        mkdir -p "$root/build/beside"
        git -C "$root" worktree add --detach "$tree" "$rev" >/dev/null || return 1
    fi
    mkdir -p "$tree/bench/pictures" "$tree/bench/support" "$tree/tests/support"
    cp -r "$root/bench/pictures/." "$tree/bench/pictures/"
    cp -r "$root/bench/support/." "$tree/bench/support/"
    cp "$root/tests/support/ImageFixtures.h" "$tree/tests/support/"
    if [ ! -d "$tree/build/assets" ]; then
        mkdir -p "$tree/build"
        cp -r "$BUILD/assets" "$tree/build/assets" 2>/dev/null || bash "$tree/tools/fetch-assets.sh" "$tree/build/assets"
    fi
    export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRISOLT_SANITIZE=OFF -DBRISOLT_DEVELOPER_SWITCHES=OFF -DBRISOLT_BUILD_TESTS=OFF >/dev/null || return 1
    echo "== building bench_pictures against $rev" >&2
    cmake --build "$tree/build" --target bench_pictures --parallel "${BRISOLT_JOBS:-$(nproc)}" >&2 || return 1
    echo "$tree/build/bench/pictures/bench_pictures"
}

echo "machine: $(nproc) CPUs, load at start:$(uptime | sed 's/.*load average//')"
echo "== this revision ($(git -C "$BUILD" rev-parse --short HEAD 2>/dev/null || echo "?"))"
"$BENCH" "$FIXTURES" "$@" 2>"$BUILD/bench-homes/pictures-stderr.log"
if [ -n "$beside" ]; then
    if OLD=$(build_beside "$beside"); then
        echo "== beside it: $beside"
        "$OLD" "$FIXTURES" "$@" 2>"$BUILD/bench-homes/pictures-beside-stderr.log"
    else
        echo "== beside it: $beside not built"
    fi
fi
echo "machine load at end:$(uptime | sed 's/.*load average//')"
