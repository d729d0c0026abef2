#!/usr/bin/env bash
# The launch's once-only pass over a library an earlier version left: 100,000
# small JPEGs, every tenth turned by its EXIF orientation with its size
# stored unturned (make-library --jpeg, schema 9). The first start turns
# them, the second finds the pass done. For each: start to painted window,
# start to the end of the launch upkeep, the GUI thread's stalls over 50 ms
# and the worst, and at 60 s the memory held, the processor time spent and
# the bytes read (from storage, and with the page cache); then, under strace,
# the JPEG files each opens, by the upkeep and by the rest.
# Prints goal and figure side by side; never fails.
#   bench/scale/upkeep.sh <release build dir>     (also run by bench/scale/run.sh)
set -uo pipefail

BUILD=$(cd "${1:-build/release}" && pwd)
BRISOLT="$BUILD/brisolt"
MAKE_LIBRARY="$BUILD/bench/makelibrary/make-library"
HOMES="$BUILD/bench-homes"
COUNT=${BRISOLT_BENCH_UPKEEP_SHOTS:-100000}
HOLD_S=60
mkdir -p "$HOMES"

row() { printf '%-44s %-16s %s\n' "$1" "$2" "$3"; }

for tool in "$MAKE_LIBRARY" "$BRISOLT"; do
    if [ ! -x "$tool" ]; then
        echo "$tool is missing: build the release first (./dev build release)" >&2
        exit 0
    fi
done

home="$HOMES/lib-$COUNT-jpeg-schema9"
library="$home/.local/share/brisolt/library.sqlite"
# The library as the earlier version left it, kept aside: each run starts
# from it, since the first start changes it.
pending="$home/library-as-left.sqlite"
if [ ! -f "$home/.made" ] || [ "$MAKE_LIBRARY" -nt "$home/.made" ]; then
    rm -rf "$home"
    BRISOLT_MAKE_SCHEMA=9 "$MAKE_LIBRARY" "$home" "$COUNT" --jpeg >&2 || exit 0
    cp "$library" "$pending" && touch "$home/.made"
fi

source "$(dirname "$0")/../support/own-display.sh"
own_display
unset DBUS_SESSION_BUS_ADDRESS

# One start, measured; prints "frame_ms upkeep_ms stalls worst rss_mb cpu_s read_mb asked_mb turned".
measure_start() {
    local log pid start now frame="-" upkeep="-" line ticks
    log=$(mktemp)
    mkdir -p "$home/run" && chmod 700 "$home/run"
    start=$(date +%s%3N)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
        QT_LOGGING_RULES="org.brisolt.Brisolt.startup.debug=true" "$BRISOLT" >"$log" 2>&1 &
    pid=$!
    while :; do
        now=$(date +%s%3N)
        [ $((now - start)) -ge $((HOLD_S * 1000)) ] && break
        if [ "$frame" = "-" ]; then
            line=$(grep -o 'first frame epoch_ms=[0-9]*' "$log" | head -1)
            [ -n "$line" ] && frame=$((${line##*=} - start))
        fi
        [ "$upkeep" = "-" ] && grep -q 'launch upkeep done' "$log" && upkeep=$((now - start))
        sleep 0.1
    done
    local rss cpu read
    rss=$(awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null || echo "-")
    ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
    cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / hz }')
    read=$(awk '/^read_bytes/ { printf "%.0f", $2 / 1048576 }' "/proc/$pid/io" 2>/dev/null || echo "-")
    # Storage is read once; a warm page cache serves the rest, which this counts too.
    local asked
    asked=$(awk '/^rchar/ { printf "%.0f", $2 / 1048576 }' "/proc/$pid/io" 2>/dev/null || echo "-")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    local stalls over50 worst turned
    turned=$(grep -o 'turned dimensions upright count=[0-9]*' "$log" | sed 's/.*=//')
    stalls=$(grep -o 'gui stall ms=[0-9]*' "$log" | sed 's/.*=//')
    over50=$(printf '%s\n' "$stalls" | sed '/^$/d' | awk '$1 > 50' | wc -l)
    worst=$(printf '%s\n' "$stalls" | sed '/^$/d' | sort -n | tail -1)
    echo "$frame $upkeep $over50 ${worst:-0} $rss $cpu $read $asked ${turned:--}"
    rm -f "$log"
}

# The library's JPEG files one start opens until its launch upkeep is done,
# counted by strace apart from the timed starts, which it would slow: on the
# library's background reading lane ("library scan", where the upkeep looks
# at files), and on every other thread (the grid's thumbnails). Prints both.
count_opens() {
    local log trace pid child tids
    log=$(mktemp)
    trace=$(mktemp)
    tids=$(mktemp)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
        strace -f -qq --seccomp-bpf -e trace=openat -o "$trace" "$BRISOLT" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq $((HOLD_S * 10))); do
        grep -q 'launch upkeep done' "$log" && break
        sleep 0.1
    done
    child=$(pgrep -P "$pid" | head -1)
    for task in /proc/"$child"/task/*; do echo "${task##*/} $(cat "$task/comm" 2>/dev/null)"; done >"$tids"
    kill -TERM "$child" 2>/dev/null
    sleep 3
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    awk 'NR == FNR { name[$1] = $2 " " $3; next }
         /Screenshot [0-9]*\.jpg/ { if (name[$1] == "library scan") scan++; else other++ }
         END { printf "%d %d\n", scan, other }' "$tids" "$trace"
    rm -f "$log" "$trace" "$tids"
}

restore() {
    rm -f "$library" "$library-wal" "$library-shm"
    cp "$pending" "$library"
}

echo
echo "machine load at start:$(uptime | sed 's/.*load average//')"
row "benchmark" "goal" "figure"
restore
for start in first second; do
    read -r frame upkeep over50 worst rss cpu read asked turned < <(measure_start)
    row "$start start at $COUNT JPEGs: painted window" "<= 1000 ms" "$frame ms"
    row "$start start: launch upkeep done" "-" "$upkeep ms"
    row "$start start: GUI stalls in ${HOLD_S} s" "none > 50 ms" "$over50 over 50 ms, worst $worst ms"
    row "$start start at ${HOLD_S} s: memory" "-" "$rss MB"
    row "$start start at ${HOLD_S} s: processor time" "-" "$cpu s"
    row "$start start at ${HOLD_S} s: read from storage" "-" "$read MB"
    row "$start start at ${HOLD_S} s: read, page cache too" "-" "$asked MB"
    row "$start start: sizes turned upright" "-" "$turned"
done
if command -v strace >/dev/null; then
    restore
    for start in first second; do
        read -r scan other < <(count_opens)
        goal="-"; [ "$start" = second ] && goal="0"
        row "$start start: JPEGs opened by the upkeep" "$goal" "$scan"
        row "$start start: JPEGs opened by thumbnails" "-" "$other"
    done
fi
echo "machine load at end:$(uptime | sed 's/.*load average//')"
