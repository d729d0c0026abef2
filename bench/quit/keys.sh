#!/usr/bin/env bash
# Ctrl+Q pressed just after a burst of screenshots is moved into the watched
# folder (0.3-0.7 s after, a little later each run), quiet and beside busy
# loops (0 and 8 by default): per load, how many presses reached the program,
# how many quits were lost (the program still there 30 s on, then ended by
# SIGTERM) and the time from the press to the process gone (min/median/max).
# The press goes as a keyboard's does, through the X server to the window
# that has the focus, under a window manager; a run whose focus is not on the
# program's library window when the key goes is counted apart, as the key
# then never was the program's. A lost run's log is kept in the bench homes.
# Prints figures; never fails.
#   bash bench/quit/keys.sh [release build dir]       or   ./dev bench quit keys
# Settings, in the environment:
#   BRISOLT_BENCH_KEYS_RUNS=32       presses per load
#   BRISOLT_BENCH_KEYS_LOADS="0 8"   busy loops beside the program
#   BRISOLT_BENCH_KEYS_FILES=202     files in the burst
#   BRISOLT_BENCH_KEYS_HEIC=<file>   a phone's HEIC moved in with the burst
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-build/release}" && pwd)
RUNS=${BRISOLT_BENCH_KEYS_RUNS:-32}
LOADS=${BRISOLT_BENCH_KEYS_LOADS:-0 8}
FILES=${BRISOLT_BENCH_KEYS_FILES:-202}
HEIC=${BRISOLT_BENCH_KEYS_HEIC:-}
MAKE_LIBRARY="$BUILD/bench/makelibrary/make-library"
HOMES="$BUILD/bench-homes"
TEMPLATE="$HOMES/keys"
SHOTS="$HOMES/keys-shots-$FILES"
RUNHOME="$HOMES/keys-run"
mkdir -p "$HOMES"

. "$ROOT/bench/quit/common.sh"
require_built "$MAKE_LIBRARY" "$BUILD/brisolt"

start_display 1366x768x24
LOOPS=()
WM=""
END_ALSO=(WM)
trap end_bench EXIT
# A window manager gives the library window the focus, as a desktop does;
# without one the key would go to whatever lies under the pointer.
openbox --sm-disable >/dev/null 2>&1 &
WM=$!

# An empty library with onboarding done, and the burst's files, made once.
if [ ! -f "$TEMPLATE/.made" ] || [ "$MAKE_LIBRARY" -nt "$TEMPLATE/.made" ]; then
    rm -rf "$TEMPLATE"
    mkdir -p "$TEMPLATE/run" && chmod 700 "$TEMPLATE/run"
    XDG_RUNTIME_DIR="$TEMPLATE/run" "$MAKE_LIBRARY" "$TEMPLATE" 0 >/dev/null 2>&1 && touch "$TEMPLATE/.made"
fi
draw_burst_shots "$SHOTS" "$FILES"

shown_with_focus() { grep -q "first frame" "$1" && focus_is_library "$2"; }

# One run: the program on a fresh copy of the home, the burst moved in, the
# press `after` seconds later. Prints "<outcome> <ms from press to gone>";
# outcome is ok, lost-reached (the shortcut fired and the program ran on),
# lost-unreached (the press never reached it), unfocused (the key went
# elsewhere) or unplaced (the window never came).
one_press() {
    local after=$1 log pid t0 t1 gone=""
    rm -rf "$RUNHOME"
    cp -a "$TEMPLATE" "$RUNHOME"
    python3 "$ROOT/bench/support/retarget-home.py" "$TEMPLATE" "$RUNHOME"
    # Linked beside the watched folder, so that the burst is moved in by renames.
    mkdir -p "$RUNHOME/stage"
    cp -l "$SHOTS"/*.png "$RUNHOME/stage/"
    [ -n "$HEIC" ] && cp "$HEIC" "$RUNHOME/stage/Phone photo.heic"
    log=$(mktemp)
    HOME="$RUNHOME" XDG_CONFIG_HOME="$RUNHOME/.config" XDG_DATA_HOME="$RUNHOME/.local/share" XDG_CACHE_HOME="$RUNHOME/.cache" \
        XDG_RUNTIME_DIR="$RUNHOME/run" QT_LOGGING_RULES="org.brisolt.Brisolt.startup.debug=true;qt.gui.shortcutmap.debug=true" \
        "$BUILD/brisolt" >"$log" 2>&1 &
    pid=$!
    if ! wait_until "$pid" 0.1 600 shown_with_focus "$log" "$pid"; then # 60 s
        give_up_on "$pid" "$log"
        echo "unplaced -"
        return
    fi
    sleep 2 # the launch's own work is done
    mv "$RUNHOME/stage/"* "$RUNHOME/Brisolt/"
    sleep "$after"
    local outcome=ok
    focus_is_library "$pid" || outcome=unfocused
    t0=$(now_ms)
    xdotool key --clearmodifiers ctrl+q
    for _ in $(seq 1500); do # 30 s
        kill -0 "$pid" 2>/dev/null || { gone=1; break; }
        sleep 0.02
    done
    t1=$(now_ms)
    if [ -z "$gone" ]; then
        # Whether the press reached the program's shortcut (Qt logs each one
        # it dispatches) tells a quit the program dropped from a key it never had.
        if [ "$outcome" = ok ]; then
            outcome=lost-unreached
            grep -q 'Sending QShortcutEvent(""Ctrl+Q""' "$log" && outcome=lost-reached
            cp "$log" "$HOMES/keys-$outcome-$(now_ms).log"
        fi
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 250); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
        kill -9 "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    rm -f "$log"
    if [ -n "$gone" ]; then echo "$outcome $((t1 - t0))"; else echo "$outcome -"; fi
}

row() { printf '%-6s %-5s %-40s %s\n' "$@"; }

echo
echo "machine: $(nproc) CPUs, load at start:$(uptime | sed 's/.*load average//')"
row "loops" "runs" "outcomes" "press to gone min / median / max"
for loops in $LOADS; do
    start_loops "$loops"
    outcomes=()
    times=()
    for i in $(seq 0 $((RUNS - 1))); do
        after=$(awk -v i="$i" -v n="$RUNS" 'BEGIN { printf "%.3f", 0.3 + 0.4 * i / (n > 1 ? n - 1 : 1) }')
        result=$(one_press "$after")
        outcomes+=("${result% *}")
        [ "${result#* }" != "-" ] && times+=("${result#* }")
    done
    row "$loops" "$RUNS" "$(printf '%s\n' "${outcomes[@]}" | count_outcomes)" "$(printf '%s\n' "${times[@]:-}" | time_spread)"
    stop_loops
done
echo "machine load at end:$(uptime | sed 's/.*load average//')"
