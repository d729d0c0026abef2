#!/usr/bin/env bash
# A burst of screenshots moved (or copied) into the watched folder at once,
# quiet and beside busy loops (0 and 8 by default): per load and program,
# the time from the move to the last row stored, the time until the program
# is quiet again (a second in which it took a quarter of a second of
# processor time at most: a card shown alone takes a tenth or two), and the
# processor time it took meanwhile (user and system). With another build
# beside it, each run measures the two programs one after the other, so that
# both see the same machine. Prints figures; never fails.
#   bash bench/burst/run.sh [release build dir]
# Settings, in the environment:
#   BRISOLT_BENCH_BURST_RUNS=3             runs per load (and program)
#   BRISOLT_BENCH_BURST_LOADS="0 8"        busy loops beside the program
#   BRISOLT_BENCH_BURST_FILES=500          files in the burst
#   BRISOLT_BENCH_BURST_BESIDE=<build dir> another release build, such as an
#                                          earlier revision's, measured in turn
#   BRISOLT_BENCH_BURST_COPY=1             the files copied in, each written
#                                          there, rather than moved in
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-build/release}" && pwd)
RUNS=${BRISOLT_BENCH_BURST_RUNS:-3}
LOADS=${BRISOLT_BENCH_BURST_LOADS:-0 8}
FILES=${BRISOLT_BENCH_BURST_FILES:-500}
BESIDE=${BRISOLT_BENCH_BURST_BESIDE:-}
COPY=${BRISOLT_BENCH_BURST_COPY:-}
HOMES="$BUILD/bench-homes"
SHOTS="$HOMES/burst-shots-$FILES"
RUNHOME="$HOMES/burst-run"
mkdir -p "$HOMES"

. "$ROOT/bench/quit/common.sh"
BUILDS=("$BUILD")
if [ -n "$BESIDE" ]; then
    BESIDE=$(cd "$BESIDE" && pwd)
    BUILDS+=("$BESIDE")
fi
for build in "${BUILDS[@]}"; do require_built "$build/brisolt" "$build/bench/makelibrary/make-library"; done

start_display 1366x768x24
LOOPS=()
trap end_bench EXIT

# An empty library with onboarding done, per program: each makes its own, so
# that none finds a library of a newer schema than its own.
template_of() { echo "$HOMES/burst-home-$(echo "$1" | md5sum | cut -c1-8)"; }
for build in "${BUILDS[@]}"; do
    template=$(template_of "$build")
    if [ ! -f "$template/.made" ] || [ "$build/bench/makelibrary/make-library" -nt "$template/.made" ]; then
        rm -rf "$template"
        mkdir -p "$template/run" && chmod 700 "$template/run"
        XDG_RUNTIME_DIR="$template/run" "$build/bench/makelibrary/make-library" "$template" 0 >/dev/null 2>&1 && touch "$template/.made"
    fi
done
# The burst: ordinary screenshots of a full-HD screen, a title bar, a panel
# and a few lines of text each, made once.
draw_burst_shots "$SHOTS" "$FILES" ledger

# The process's processor time so far, in clock ticks: "<user> <system>".
ticks() { awk '{ sub(/.*\) /, ""); print $12, $13 }' "/proc/$1/stat" 2>/dev/null; }
stored() { [ "$(grep -c "ingested shot=" "$1")" -ge "$FILES" ]; }

# One run: the program on a fresh copy of its home, the burst moved in at
# once. Prints "<ms to the last row> <ms to quiet> <user s> <system s>", or
# "unplaced"/"unfinished".
one_burst() {
    local build=$1 template log pid t0 t1 t2 u0 s0 u s last now
    template=$(template_of "$build")
    rm -rf "$RUNHOME"
    cp -a "$template" "$RUNHOME"
    python3 "$ROOT/bench/support/retarget-home.py" "$template" "$RUNHOME"
    # Linked beside the watched folder, so that the burst is moved in by renames.
    mkdir -p "$RUNHOME/stage"
    cp -l "$SHOTS"/*.png "$RUNHOME/stage/"
    log=$(mktemp)
    HOME="$RUNHOME" XDG_CONFIG_HOME="$RUNHOME/.config" XDG_DATA_HOME="$RUNHOME/.local/share" XDG_CACHE_HOME="$RUNHOME/.cache" \
        XDG_RUNTIME_DIR="$RUNHOME/run" "$build/brisolt" >"$log" 2>&1 &
    pid=$!
    if ! wait_until "$pid" 0.1 600 grep -q "recent images taken in" "$log"; then # 60 s
        give_up_on "$pid" "$log" "$HOMES/burst-unplaced.log"
        echo "unplaced"
        return
    fi
    sleep 2 # the launch's own work is done
    read -r u0 s0 <<<"$(ticks "$pid")"
    t0=$(now_ms)
    if [ -n "$COPY" ]; then
        cp "$RUNHOME/stage/"*.png "$RUNHOME/Brisolt/"
    else
        mv "$RUNHOME/stage/"*.png "$RUNHOME/Brisolt/"
    fi
    if ! wait_until "$pid" 0.02 30000 stored "$log"; then # 600 s
        give_up_on "$pid" "$log" "$HOMES/burst-unfinished.log"
        echo "unfinished"
        return
    fi
    t1=$(now_ms)
    # Quiet: a second in which it took a quarter of a second at most.
    local hz
    hz=$(getconf CLK_TCK)
    last=$(ticks "$pid" | awk '{ print $1 + $2 }')
    t2=$t1
    for _ in $(seq 120); do # 120 s
        sleep 1
        now=$(ticks "$pid" | awk '{ print $1 + $2 }')
        [ $((4 * (now - last))) -le "$hz" ] && break
        last=$now
        t2=$(now_ms)
    done
    read -r u s <<<"$(ticks "$pid")"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$log"
    echo "$((t1 - t0)) $((t2 - t0)) $(awk -v t=$((u - u0)) -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }') $(awk -v t=$((s - s0)) -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }')"
}

row() { printf '%-6s %-4s %-28s %-12s %-12s %-8s %s\n' "$@"; }

echo
echo "machine: $(nproc) CPUs, $FILES files a burst${COPY:+ (copied)}, load at start:$(uptime | sed 's/.*load average//')"
row "loops" "run" "program" "rows ms" "quiet ms" "user s" "system s"
for loops in $LOADS; do
    start_loops "$loops"
    for run in $(seq "$RUNS"); do
        for build in "${BUILDS[@]}"; do
            name=$(basename "$(dirname "$(dirname "$build")")")
            read -r -a r <<<"$(one_burst "$build")"
            row "$loops" "$run" "$name" "${r[@]}"
        done
    done
    stop_loops
done
echo "machine load at end:$(uptime | sed 's/.*load average//')"
