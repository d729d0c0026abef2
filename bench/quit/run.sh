#!/usr/bin/env bash
# Quits by SIGTERM during the program's long work, with busy loops beside it
# (8 and 24 by default, on however many CPUs the machine has): per work and
# load, how each run ended (its status: 0 is the program's own end, 143 the
# watchdog's after the grace, "watchdog" the same after Ctrl+Q, whose
# watchdog ends the program with status 0, "hung" still there 30 s on) and
# the time from the signal to the process gone (min/median/max). The works:
#   recognition  a tall page of dense text being read (the launch resumes its
#                route), its first strips under way
#   recognition-key  the same, quit by Ctrl+Q pressed on the library window
#                under a window manager ("unfocused" when the window did not
#                have the focus within 10 s)
#   detail       a large picture decoded for the detail sheet (a tile tapped)
#   drop         a 1.2 GB file dropped on the library being copied in
#   tidy         the launch's prune of 20,000 rows whose files are gone, with
#                an analytics host that takes the connection and never answers
#   100k         the first 0-3 s after a library of 100,000 shots opened
# Each quit is placed by what the program says on stderr (its debug log lines
# or the bench program's "bench action started"), a little later each run.
# Prints figures; never fails.
#   bash bench/quit/run.sh [release build dir]        or   ./dev bench quit
# Settings, in the environment:
#   BRISOLT_BENCH_QUIT_RUNS=20           quits per work and load
#   BRISOLT_BENCH_QUIT_LOADS="8 24"      busy loops beside the program
#   BRISOLT_BENCH_QUIT_WORKS="recognition recognition-key detail drop tidy 100k"
#   BRISOLT_BENCH_ANALYTICS_PORT=47291   the silent analytics host's port
# The tidy needs a program built with an analytics host, which a release build
# has not: it is built once beside the release build (<dir>-silent-analytics),
# from the same sources and cache, with the host on that port.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-build/release}" && pwd)
RUNS=${BRISOLT_BENCH_QUIT_RUNS:-20}
LOADS=${BRISOLT_BENCH_QUIT_LOADS:-8 24}
WORKS=${BRISOLT_BENCH_QUIT_WORKS:-recognition recognition-key detail drop tidy 100k}
PORT=${BRISOLT_BENCH_ANALYTICS_PORT:-47291}
QUIT_PROGRAM="$BUILD/bench/quit/quit-program"
MAKE_LIBRARY="$BUILD/bench/makelibrary/make-library"
HOMES="$BUILD/bench-homes"
RUNHOME="$HOMES/quit-run"
mkdir -p "$HOMES"

. "$ROOT/bench/quit/common.sh"
require_built "$QUIT_PROGRAM" "$MAKE_LIBRARY" "$BUILD/brisolt"

start_display 1600x1000x24
LOOPS=()
SILENT=""
WM=""
END_ALSO=(SILENT WM)
trap end_bench EXIT
# A key goes to the window with the focus, which a window manager gives.
if [[ " $WORKS " == *" recognition-key "* ]]; then
    openbox --sm-disable >/dev/null 2>&1 &
    WM=$!
fi

# Homes, made once and kept beside the release build's other bench homes.
made() { [ -f "$1/.made" ] && [ "$2" -ot "$1/.made" ]; }
home_of() {
    local kind=$1 home="$HOMES/quit-$1"
    case $kind in
    recognition | picture)
        if ! made "$home" "$QUIT_PROGRAM"; then
            rm -rf "$home"
            mkdir -p "$home/run" && chmod 700 "$home/run"
            XDG_RUNTIME_DIR="$home/run" "$QUIT_PROGRAM" --make "$kind" "$home" >/dev/null && touch "$home/.made"
        fi
        ;;
    tidy)
        if ! made "$home" "$MAKE_LIBRARY"; then
            rm -rf "$home"
            mkdir -p "$home/run" && chmod 700 "$home/run"
            XDG_RUNTIME_DIR="$home/run" "$MAKE_LIBRARY" "$home" 20000 --no-files >/dev/null 2>&1 && touch "$home/.made"
        fi
        ;;
    100k)
        home="$HOMES/lib-100000" # the scale bench's, when it is there
        if ! made "$home" "$MAKE_LIBRARY"; then
            echo "making a library of 100,000 shots in $home" >&2
            rm -rf "$home"
            mkdir -p "$home/run" && chmod 700 "$home/run"
            XDG_RUNTIME_DIR="$home/run" "$MAKE_LIBRARY" "$home" 100000 >/dev/null 2>&1 && touch "$home/.made"
        fi
        ;;
    esac
    echo "$home"
}

# A copy of a home for one run: the run may change it (a prune, a route).
copy_home() {
    rm -rf "$RUNHOME"
    cp -a "$1" "$RUNHOME"
    python3 "$ROOT/bench/support/retarget-home.py" "$1" "$RUNHOME"
    echo "$RUNHOME"
}

# The tidy's program: the release's sources built with an analytics host.
silent_analytics_program() {
    local dir="$BUILD-silent-analytics"
    mkdir -p "$dir"
    [ -d "$dir/assets" ] || cp -a "$BUILD/assets" "$dir/" 2>/dev/null
    export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
    if cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRISOLT_SANITIZE=OFF -DBRISOLT_DEVELOPER_SWITCHES=OFF -DBRISOLT_BUILD_TESTS=OFF \
        -DBRISOLT_ANALYTICS_HOST="http://127.0.0.1:$PORT" -DBRISOLT_ANALYTICS_TOKEN=bench >/dev/null \
        && cmake --build "$dir" --target brisolt --parallel "${BRISOLT_JOBS:-$(nproc)}" >"$dir/bench-build.log" 2>&1; then
        echo "$dir/brisolt"
    fi
}

# Takes every connection and answers none.
start_silent_host() {
    python3 - "$PORT" <<'PY' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(64)
held = []
while True:
    held.append(s.accept()[0])
    del held[:-64]
PY
    SILENT=$!
}

BIG_DROP="$HOMES/quit-drop/big.png"
if [[ " $WORKS " == *" drop "* ]] && [ ! -f "$BIG_DROP" ]; then
    mkdir -p "$(dirname "$BIG_DROP")"
    head -c 1200M /dev/urandom >"$BIG_DROP.tmp" && mv "$BIG_DROP.tmp" "$BIG_DROP"
fi

# One run: starts the program against $3 (arguments after), waits for the line
# $4, waits $5 ms more, quits it as $1 says (term: SIGTERM, key: Ctrl+Q) and
# times the way to the process's end. Prints "<status> <ms>", or "unplaced -"
# when the line never came.
one_quit() {
    local how=$1 rules=$2 home=$3 line=$4 after=$5
    shift 5
    local log pid t0 t1 status
    log=$(mktemp)
    mkdir -p "$home/run" && chmod 700 "$home/run"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        XDG_RUNTIME_DIR="$home/run" QT_LOGGING_RULES="$rules" "$@" >"$log" 2>&1 &
    pid=$!
    if ! wait_until "$pid" 0.02 3000 grep -q -- "$line" "$log" || ! kill -0 "$pid" 2>/dev/null; then # 60 s
        give_up_on "$pid" "$log" "$HOMES/quit-unplaced.log"
        echo "unplaced -"
        return
    fi
    [ "$after" -gt 0 ] && sleep "$(awk -v ms="$after" 'BEGIN { printf "%.3f", ms / 1000 }')"
    if [ "$how" = key ] && ! wait_until "$pid" 0.02 500 focus_is_library "$pid"; then # 10 s
        give_up_on "$pid" "$log"
        echo "unfocused -"
        return
    fi
    t0=$(now_ms)
    if [ "$how" = key ]; then xdotool key --clearmodifiers ctrl+q; else kill -TERM "$pid"; fi
    # Bounded: one that is still there 30 s on is ended and counted as hung.
    # Its output goes nowhere: the caller reads this function's output to its
    # end, which a guard still holding it would put off by 30 s.
    (sleep 30 && kill -9 "$pid" 2>/dev/null) >/dev/null 2>&1 &
    local guard=$!
    wait "$pid"
    status=$?
    t1=$(now_ms)
    if kill -0 "$guard" 2>/dev/null; then
        pkill -P "$guard" 2>/dev/null
        kill "$guard" 2>/dev/null
        wait "$guard" 2>/dev/null
    else
        status=hung
    fi
    grep -q "did not end within" "$log" && [ "$status" = 0 ] && status=watchdog
    # A run that did not end by itself is worth a look afterwards.
    [ "$status" != 0 ] && cp "$log" "$HOMES/quit-last-$status.log"
    rm -f "$log"
    echo "$status $((t1 - t0))"
}

row() { printf '%-16s %-6s %-5s %-28s %s\n' "$@"; }

# Every run of one work at one load; prints its row.
measure() {
    local work=$1 loops=$2 program="" rules="" line="" span=0 template="" i after home result statuses times how=term
    local -a args=()
    case $work in
    recognition | recognition-key)
        [ "$work" = recognition-key ] && how=key
        template=$(home_of recognition)
        rules="org.brisolt.Brisolt.ocr.debug=true"
        line="reading strip"
        span=1000
        args=("$BUILD/brisolt")
        ;;
    detail)
        template=$(home_of picture)
        line="bench action started"
        span=300
        args=("$QUIT_PROGRAM" --tap "5B0E1A2C-0000-4000-8000-0000000000B1")
        ;;
    drop)
        template=$(home_of picture)
        line="bench action started"
        span=1000
        args=("$QUIT_PROGRAM" --drop "$BIG_DROP")
        ;;
    tidy)
        template=$(home_of tidy)
        rules="org.brisolt.Brisolt.startup.debug=true"
        line="first frame"
        span=2000
        [ -n "${TIDY_PROGRAM:-}" ] || { row "$work" "$loops" "-" "- (no program with an analytics host: see $BUILD-silent-analytics/bench-build.log)" ""; return; }
        args=("$TIDY_PROGRAM")
        ;;
    100k)
        home=$(home_of 100k)
        rules="org.brisolt.Brisolt.startup.debug=true"
        line="first frame"
        span=3000
        args=("$BUILD/brisolt")
        ;;
    esac
    statuses=()
    times=()
    for i in $(seq 0 $((RUNS - 1))); do
        after=$((span * i / (RUNS > 1 ? RUNS - 1 : 1)))
        [ -n "$template" ] && home=$(copy_home "$template")
        result=$(one_quit "$how" "$rules" "$home" "$line" "$after" "${args[@]}")
        statuses+=("${result% *}")
        [ "${result#* }" != "-" ] && times+=("${result#* }")
    done
    row "$work" "$loops" "$RUNS" "$(printf '%s\n' "${statuses[@]}" | count_outcomes)" "$(printf '%s\n' "${times[@]:-}" | time_spread)"
}

TIDY_PROGRAM=""
if [[ " $WORKS " == *" tidy "* ]]; then
    TIDY_PROGRAM=$(silent_analytics_program)
    start_silent_host
fi

echo
echo "machine: $(nproc) CPUs, load at start:$(uptime | sed 's/.*load average//')"
row "work" "loops" "runs" "statuses" "signal to gone min / median / max"
for loops in $LOADS; do
    start_loops "$loops"
    for work in $WORKS; do
        measure "$work" "$loops"
    done
    stop_loops
done
echo "machine load at end:$(uptime | sed 's/.*load average//')"
