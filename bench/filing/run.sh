#!/usr/bin/env bash
# Large pictures filed from the card as a user files them, in the program
# itself (drawn offscreen): per case, the time from the files' arrival in the
# watched folder to the last of them filed, the program's peak resident
# memory (and its peak before the files came), and the text stored: its
# characters, the pictures keeping none, those read whole and those whose
# last line's word was read. The cases (bench/filing/FilingProgramMain.cpp):
#   pages  22 text pages of 4,096 x 8,192, every other one turned by its TIFF
#          orientation tag, arriving and filed at once
#   photo  a 12,000 x 9,000 baseline JPEG photo
#   noise  an 8,000 x 8,000 grey noise texture (PNG)
#   phone  a phone's 48-megapixel HEIC of 8,064 x 6,048 and
#   wide   a 200-megapixel baseline JPEG of 20,000 x 10,000, each with a word
#          (bench/pictures makes them: its bench_pictures must be built)
# With another build beside it, each run measures the two programs one after
# the other, so that both see the same machine. Prints figures; never fails.
#   bash bench/filing/run.sh [release build dir]      or   ./dev bench filing
# Settings, in the environment:
#   BRISOLT_BENCH_FILING_RUNS=2             runs per case (and program)
#   BRISOLT_BENCH_FILING_CASES="pages photo noise phone wide"
#   BRISOLT_BENCH_FILING_LOOPS=0            busy loops beside the program
#   BRISOLT_BENCH_FILING_BESIDE=<build dir> another release build with its own
#                                           filing-program, such as an earlier
#                                           revision's, measured in turn
#   BRISOLT_BENCH_FILING_HEAPTRACK=<folder> each run recorded by heaptrack
#                                           into <folder>/<case>-<run>-<program>,
#                                           and what held the heap at its peak
#                                           printed beside it (slower: its time
#                                           and peak are not the program's own)
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-build/release}" && pwd)
RUNS=${BRISOLT_BENCH_FILING_RUNS:-2}
CASES=${BRISOLT_BENCH_FILING_CASES:-pages photo noise phone wide}
LOOPS_BESIDE=${BRISOLT_BENCH_FILING_LOOPS:-0}
BESIDE=${BRISOLT_BENCH_FILING_BESIDE:-}
HEAPTRACK=${BRISOLT_BENCH_FILING_HEAPTRACK:-}
HOMES="$BUILD/bench-homes"
PICTURES="$HOMES/filing-pictures"
RUNHOME="$HOMES/filing-run"
mkdir -p "$HOMES"

. "$ROOT/bench/quit/common.sh"
PROGRAMS=("$BUILD/bench/filing/filing-program")
if [ -n "$BESIDE" ]; then
    BESIDE=$(cd "$BESIDE" && pwd)
    PROGRAMS+=("$BESIDE/bench/filing/filing-program")
fi
require_built "${PROGRAMS[@]}"

export QT_QPA_PLATFORM=offscreen
# No session bus: the user's keyring and desktop are not the bench's to touch.
unset DBUS_SESSION_BUS_ADDRESS
LOOPS=()
XVFB=""
trap 'stop_loops; rm -rf "$RUNHOME"' EXIT

# The pictures and an empty home, made once by the program measured first.
if [ ! -f "$PICTURES/.made" ]; then
    echo "making the pictures in $PICTURES" >&2
    "${PROGRAMS[0]}" --pictures "$PICTURES" && touch "$PICTURES/.made"
fi
# The phone's photos are bench/pictures' own, made by it once.
made_by_pictures() {
    local kind=$1 name=$2
    [ -f "$PICTURES/$kind/$name" ] && return
    "$BUILD/bench/pictures/bench_pictures" "$HOMES/pictures" none "$name" >/dev/null 2>&1
    mkdir -p "$PICTURES/$kind"
    [ -f "$HOMES/pictures/$name" ] && cp "$HOMES/pictures/$name" "$PICTURES/$kind/$name"
}
case " $CASES " in *" phone "*) made_by_pictures phone phone-8064x6048.heic ;; esac
case " $CASES " in *" wide "*) made_by_pictures wide photo-20000x10000.jpg ;; esac
TEMPLATE="$HOMES/filing-home"
if [ ! -f "$TEMPLATE/.made" ]; then
    rm -rf "$TEMPLATE"
    mkdir -p "$TEMPLATE/run" && chmod 700 "$TEMPLATE/run"
    XDG_RUNTIME_DIR="$TEMPLATE/run" "${PROGRAMS[0]}" --make "$TEMPLATE" >/dev/null 2>&1 && touch "$TEMPLATE/.made"
fi

peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

# What the library holds after a run: "<rows> <characters> <keeping none>
# <read whole> <last word read>".
stored() {
    python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute('SELECT length(c."ocrText"), s."ocrCut", instr(c."ocrText", \'zanzibar\') > 0 '
                  'FROM "Screenshot" s JOIN "ScreenshotContent" c ON c.pk = s.pk').fetchall()
print(len(rows), sum(r[0] for r in rows), sum(1 for r in rows if r[0] == 0),
      sum(1 for r in rows if r[1] is None and r[0] > 0), sum(1 for r in rows if r[2]))
PY
}

routed() { [ "$(grep -c "routed shot=" "$1")" -ge "$2" ]; }

# One run: the program on a fresh copy of the home, the case's files moved
# in at once, each filed from the card as it comes. Prints "<seconds from
# arrival to the last filed> <peak MB> <peak MB before> <stored...>", or
# "unplaced"/"unfinished" and the log's place.
one_filing() {
    local program=$1 kind=$2 record=$3 log pid count t0 t1 before peak result wrapper=""
    rm -rf "$RUNHOME"
    cp -a "$TEMPLATE" "$RUNHOME"
    python3 "$ROOT/bench/support/retarget-home.py" "$TEMPLATE" "$RUNHOME"
    # Linked beside the watched folder, so that the files arrive by renames.
    mkdir -p "$RUNHOME/stage"
    cp -l "$PICTURES/$kind"/* "$RUNHOME/stage/"
    count=$(find "$RUNHOME/stage" -type f | wc -l)
    log=$(mktemp)
    local -a under=()
    [ -n "$record" ] && under=(heaptrack -o "$record")
    HOME="$RUNHOME" XDG_CONFIG_HOME="$RUNHOME/.config" XDG_DATA_HOME="$RUNHOME/.local/share" XDG_CACHE_HOME="$RUNHOME/.cache" \
        XDG_RUNTIME_DIR="$RUNHOME/run" "${under[@]}" "$program" >"$log" 2>&1 &
    pid=$!
    if [ -n "$record" ]; then
        # heaptrack runs the program as its child, and writes its record once it ends.
        wrapper=$pid
        pid=""
        local exe child
        exe=$(readlink -f "$program")
        for _ in $(seq 100); do
            for child in $(pgrep -P "$wrapper"); do
                [ "$(readlink -f "/proc/$child/exe" 2>/dev/null)" = "$exe" ] && pid=$child
            done
            [ -n "$pid" ] && break
            sleep 0.1
        done
    fi
    if ! wait_until "$pid" 0.1 600 grep -q "recent images taken in" "$log"; then # 60 s
        give_up_on "$pid" "$log" "$HOMES/filing-unplaced.log"
        echo "unplaced (log in $HOMES/filing-unplaced.log)"
        return
    fi
    sleep 2 # the launch's own work is done
    before=$(peak_kb "$pid")
    t0=$(now_ms)
    mv "$RUNHOME/stage/"* "$RUNHOME/Brisolt/"
    local done=""
    wait_until "$pid" 0.1 6000 routed "$log" "$count" && done=1 # 600 s
    t1=$(now_ms)
    peak=$(peak_kb "$pid")
    kill -TERM "$pid" 2>/dev/null
    wait "${wrapper:-$pid}" 2>/dev/null
    if [ -z "$done" ]; then
        cp "$log" "$HOMES/filing-unfinished.log"
        rm -f "$log"
        echo "unfinished (log in $HOMES/filing-unfinished.log)"
        return
    fi
    rm -f "$log"
    result=$(stored "$RUNHOME/.local/share/brisolt/library.sqlite")
    echo "$(awk -v ms=$((t1 - t0)) 'BEGIN { printf "%.1f", ms / 1000 }') $((peak / 1024)) $((before / 1024)) $result"
}

row() { printf '%-6s %-4s %-40s %-9s %-14s %-11s %-9s %-6s %-6s %s\n' "$@"; }

echo
echo "machine: $(nproc) CPUs, $LOOPS_BESIDE busy loops beside, load at start:$(uptime | sed 's/.*load average//')"
row "case" "run" "program" "seconds" "peak MB" "characters" "pictures" "none" "whole" "last word"
# Each picture's reading has its own limit, which its decode does not count;
# what decodes hold at once is bounded by the decode budget.
row "goal" "" "" "<=25/file" "<=before+256" "" "" "0" "all" "all"
start_loops "$LOOPS_BESIDE"
for kind in $CASES; do
    if [ -z "$(ls -A "$PICTURES/$kind" 2>/dev/null)" ]; then
        row "$kind" "-" "not made"
        continue
    fi
    for run in $(seq "$RUNS"); do
        for program in "${PROGRAMS[@]}"; do
            name=$(basename "$(dirname "$(dirname "$(dirname "$program")")")")
            record=""
            if [ -n "$HEAPTRACK" ]; then
                mkdir -p "$HEAPTRACK"
                record="$HEAPTRACK/$kind-$run-$name"
            fi
            read -r -a r <<<"$(one_filing "$program" "$kind" "$record")"
            if [ "${#r[@]}" -eq 8 ]; then
                row "$kind" "$run" "$name" "${r[0]}" "${r[1]} (${r[2]})" "${r[4]}" "${r[3]}" "${r[5]}" "${r[6]}" "${r[7]}"
            else
                row "$kind" "$run" "$name" "${r[*]}"
            fi
            if [ -n "$record" ] && file=$(ls "$record".* 2>/dev/null | head -1) && [ -n "$file" ]; then
                echo "  heaptrack: $file"
                heaptrack_print -f "$file" --print-peaks 1 --print-allocators 0 --print-temporary 0 --print-leaks 0 \
                    --peak-limit 12 --sub-peak-limit 4 2>/dev/null | sed -n '/PEAK MEMORY CONSUMERS/,$p' | sed 's/^/  /'
            fi
        done
    done
done
stop_loops
echo "machine load at end:$(uptime | sed 's/.*load average//')"
