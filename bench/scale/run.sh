#!/usr/bin/env bash
# The program at the library sizes users reach, measured from outside: cold
# start to a painted window and idle memory with libraries of 0, 20,000 and
# 100,000 screenshots, the same starts as the X server shows them with the
# GUI thread's longest stall in the first 5 s, then the grid scrolled through
# 2,000 shots (small files, then full-size ones), select all and each bulk
# action, deleting a capsule and a folder and resetting the library, a burst
# of 500 new files and typing into the search field at 100,000, the capture
# path from a closed file to its card in a folder of 0, 20,000 and 100,000
# files, search against a LIKE scan at 100,000 and from the last key to the
# painted grid, the settings' Capsules tab with 500 capsules, and the first
# and second start of a library of 100,000 JPEGs an earlier version left
# (upkeep.sh).
# Prints goal and figure side by side, with the machine's load; never fails.
#   bench/scale/run.sh <release build dir>
set -uo pipefail

# The watched folder stored in a home's defaults (its path, base64 in "data").
watched_folder() {
    python3 -c 'import base64, json, sys; print(base64.b64decode(json.load(open(sys.argv[1]))["brisolt.watchedFolderBookmark"]["data"]).decode())' \
        "$1/.config/brisolt/defaults.json" 2>/dev/null
}

BUILD=$(cd "${1:-build/release}" && pwd)
BRISOLT="$BUILD/brisolt"
MAKE_LIBRARY="$BUILD/bench/makelibrary/make-library"
HOMES="$BUILD/bench-homes"
RUNS=${BRISOLT_BENCH_RUNS:-3}
mkdir -p "$HOMES"

row() { printf '%-44s %-16s %s\n' "$1" "$2" "$3"; }

if [ ! -x "$MAKE_LIBRARY" ]; then
    echo "make-library is missing from $BUILD: the fixture tool is needed for the library sizes" >&2
    exit 0
fi

source "$(dirname "$0")/../support/own-display.sh"
own_display

home_for() {
    local n=$1 home="$HOMES/lib-$1"
    # A home made by an older make-library may hold an older library, which
    # the program's first start would rebuild while it is being timed.
    if [ ! -f "$home/.made" ] || [ "$MAKE_LIBRARY" -nt "$home/.made" ]; then
        rm -rf "$home"
        "$MAKE_LIBRARY" "$home" "$n" >&2 && touch "$home/.made"
    fi
    echo "$home"
}

# Starts the program against a home; sets PID and LOG.
start_program() {
    local home=$1
    LOG=$(mktemp)
    mkdir -p "$home/run" && chmod 700 "$home/run"
    START_MS=$(date +%s%3N)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
        QT_LOGGING_RULES="org.brisolt.Brisolt.startup.debug=true" \
        "$BRISOLT" >"$LOG" 2>&1 &
    PID=$!
}

# Milliseconds from start to the first painted frame, or "-" after 60 s.
first_frame_ms() {
    local line
    for _ in $(seq 600); do
        line=$(grep -o 'first frame epoch_ms=[0-9]*' "$LOG" | head -1)
        if [ -n "$line" ]; then
            echo $(( ${line##*=} - START_MS ))
            return
        fi
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "-"
}

rss_mb() { awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo "-"; }

stop_program() {
    kill "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
    rm -f "$LOG"
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else print a[int((NR + 1) / 2)] }'; }

echo
echo "machine load at start:$(uptime | sed 's/.*load average//')"
row "benchmark" "goal" "figure"
for n in 0 20000 100000; do
    home=$(home_for "$n")
    times=()
    rss=""
    for run in $(seq "$RUNS"); do
        start_program "$home"
        t=$(first_frame_ms)
        [ "$t" != "-" ] && times+=("$t")
        if [ "$run" = "$RUNS" ]; then
            sleep 5 # idle: the launch upkeep has run
            rss=$(rss_mb "$PID")
        fi
        stop_program
    done
    t=$(printf '%s\n' "${times[@]:-}" | sed '/^$/d' | median)
    goal="-"; [ "$n" = 100000 ] && goal="<= 1000 ms"
    row "cold start to painted window, $n shots" "$goal" "$t ms (median of ${#times[@]})"
    goal="-"; [ "$n" = 100000 ] && goal="<= 200 MB"
    row "idle RSS, $n shots" "$goal" "$rss MB"
done

# The same starts seen from outside, by a client of the X server: from exec
# on the bench's clock to the first frame drawn in the window, and how long
# the GUI thread took to answer a window manager's ping until 5 s after exec.
if [ -x "$BUILD/bench/screen/bench_screen" ]; then
    for n in 0 20000 100000; do
        home=$(home_for "$n")
        mkdir -p "$home/run" && chmod 700 "$home/run"
        goal="-"; [ "$n" = 100000 ] && goal="<= 1000 ms"
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
            "$BUILD/bench/screen/bench_screen" start "$BRISOLT" "$RUNS" "$n shots" "$goal" 2>/dev/null \
            | while IFS='|' read -r what goal figure; do row "$what" "$goal" "$figure"; done
    done
fi

# The launch's once-only pass over a library of 100,000 JPEGs an earlier
# version left, at its first start and the next.
bash "$(dirname "$0")/upkeep.sh" "$BUILD" | grep -v -e '^benchmark' -e '^machine load' -e '^$'

# The grid of the program's library window over the 100,000-shot library.
if [ -x "$BUILD/bench/scale/bench_gridscroll" ]; then
    home=$(home_for 100000)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        "$BUILD/bench/scale/bench_gridscroll" 2000 | while IFS='|' read -r what goal figure; do row "$what" "$goal" "$figure"; done
    # Again with the newest shots' files at their full size (1080p and the
    # like), as a user's are, so each thumbnail is decoded from a real screen.
    full="$HOMES/lib-100000-full"
    if [ ! -f "$full/.made" ] || [ "$MAKE_LIBRARY" -nt "$full/.made" ]; then
        rm -rf "$full"
        "$MAKE_LIBRARY" "$full" 100000 --full-size 2100 >&2 && touch "$full/.made"
    fi
    HOME="$full" XDG_CONFIG_HOME="$full/.config" XDG_DATA_HOME="$full/.local/share" \
        "$BUILD/bench/scale/bench_gridscroll" 2000 "100k full-size files" | while IFS='|' read -r what goal figure; do row "$what" "$goal" "$figure"; done
fi

# The GUI-thread stalls the program logged since line $1 of its log.
stalls_since() {
    local stalls over16 over50 worst
    stalls=$(grep -o 'gui stall ms=[0-9]*' "$LOG" | tail -n +$(($1 + 1)) | sed 's/.*=//')
    over16=$(printf '%s\n' "$stalls" | sed '/^$/d' | wc -l)
    over50=$(printf '%s\n' "$stalls" | sed '/^$/d' | awk '$1 > 50' | wc -l)
    worst=$(printf '%s\n' "$stalls" | sed '/^$/d' | sort -n | tail -1)
    echo "$over50 over 50 ms, $over16 over 16 ms, worst ${worst:-0} ms"
}

# Select all, then each bulk action, at 100,000 through the program's windows;
# then, on a fresh copy, deleting a capsule (30,000 shots) and a folder from
# the sidebar and the settings' reset. Each on a copy of that home, since the
# actions change and delete it. The files are copied, not linked: removing a
# link frees nothing, and the delete would be timed without the file
# system's work of freeing 100,000 files, which is most of what the user
# waits for.
bulk_on_a_copy() {
    local home copy
    home=$(home_for 100000)
    copy="$HOMES/bulk-copy"
    rm -rf "$copy"
    cp -a "$home" "$copy"
    # The copy watches its own folder and its rows name its own files.
    if python3 "$(dirname "$0")/../support/retarget-home.py" "$home" "$copy"
    then
        mkdir -p "$copy/run" && chmod 700 "$copy/run"
        HOME="$copy" XDG_CONFIG_HOME="$copy/.config" XDG_DATA_HOME="$copy/.local/share" XDG_RUNTIME_DIR="$copy/run" \
            "$BUILD/bench/scale/bench_bulk" "$@" 2>/dev/null | while IFS='|' read -r what goal figure; do row "$what" "$goal" "$figure"; done
    else
        row "bulk actions, 100k" "-" "- (the library could not be copied)"
    fi
    rm -rf "$copy"
}
if [ -x "$BUILD/bench/scale/bench_bulk" ]; then
    echo
    bulk_on_a_copy inbox capsule delete
    bulk_on_a_copy capsule-delete folder-delete reset
fi

# GUI-thread stalls while 500 files arrive in the watched folder, then while
# a query is typed into the library's search field at a brisk pace.
home=$(home_for 100000)
burst=$(mktemp -d)
for i in $(seq 500); do convert -size 1920x1080 "xc:rgb($((i % 255)),120,200)" "$burst/burst-$i.png" 2>/dev/null; done
start_program "$home"
first_frame_ms >/dev/null
sleep 3
watched=$(watched_folder "$home")
before=$(grep -c 'gui stall' "$LOG")
if [ -d "$watched" ]; then
    cp "$burst"/*.png "$watched"/
    sleep 20
fi
row "GUI stalls, 500-file burst, 100k" "none > 50 ms" "$(stalls_since "$before")"
window=$(xdotool search --pid "$PID" --name 'Screenshots' 2>/dev/null | head -1)
if [ -n "$window" ] && command -v xdotool >/dev/null; then
    sleep 5 # the burst's cards have gone
    # The search field sits in the toolbar, right of the window's title.
    width=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, g, "x"); print g[1] }')
    xdotool mousemove --window "$window" $((width * 64 / 100)) 25 click 1
    sleep 1
    before=$(grep -c 'gui stall' "$LOG")
    xdotool type --window "$window" --delay 120 "receipt total monthly invoice"
    sleep 3
    row "GUI stalls, typing a query, 100k" "none > 50 ms" "$(stalls_since "$before")"
else
    row "GUI stalls, typing a query, 100k" "none > 50 ms" "- (no window found for xdotool)"
fi
stop_program
[ -d "$watched" ] && rm -f "$watched"/burst-*.png
rm -rf "$burst"

# From a writer closing a screenshot to its row, its card and the card's
# picture, as the program wires them, in a home of its own.
if [ -x "$BUILD/bench/capture/bench_capture" ]; then
    capture_home=$(mktemp -d)
    mkdir -p "$capture_home/run" && chmod 700 "$capture_home/run"
    echo
    HOME="$capture_home" XDG_CONFIG_HOME="$capture_home/.config" XDG_DATA_HOME="$capture_home/.local/share" \
        XDG_RUNTIME_DIR="$capture_home/run" "$BUILD/bench/capture/bench_capture" 2>/dev/null
    rm -rf "$capture_home"
    # Again with the watched folder holding as many files as a user's does.
    for present in 20000 100000; do
        capture_home=$(mktemp -d)
        mkdir -p "$capture_home/run" && chmod 700 "$capture_home/run"
        HOME="$capture_home" XDG_CONFIG_HOME="$capture_home/.config" XDG_DATA_HOME="$capture_home/.local/share" \
            XDG_RUNTIME_DIR="$capture_home/run" "$BUILD/bench/capture/bench_capture" 20 "$present" 2>/dev/null
        rm -rf "$capture_home"
    done
fi

# The program's library search beside a LIKE scan, over the 100,000-shot library.
if [ -x "$BUILD/bench/search/bench_search" ]; then
    home=$(home_for 100000)
    "$BUILD/bench/search/bench_search" --library "$home/.local/share/brisolt/library.sqlite" 2>/dev/null \
        | sed -n '/^library search/,/^$/p' | sed '/^per keystroke/,$d'
fi
# The same search as the user sees it: a query typed into the library
# window's field, from its last key to the grid painted with the results.
if [ -x "$BUILD/bench/screen/bench_screen" ]; then
    home=$(home_for 100000)
    mkdir -p "$home/run" && chmod 700 "$home/run"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
        "$BUILD/bench/screen/bench_screen" search "$BRISOLT" 12 "100k" r receipt "invoice total due" 2>/dev/null \
        | while IFS='|' read -r what goal figure; do row "$what" "$goal" "$figure"; done
fi
# GUI-thread stalls while the card routes a 4K shot over a Messages API
# stand-in on 127.0.0.1, in a home of its own.
if [ -x "$BUILD/bench/route/bench_route" ]; then
    echo
    "$BUILD/bench/route/bench_route" 3 2>/dev/null
fi
# One text through the sentence encoder: a search query and a page of text.
if [ -x "$BUILD/bench/encoder/bench_encoder" ]; then
    echo
    "$BUILD/bench/encoder/bench_encoder" 2>/dev/null
fi
# The settings' Capsules tab with 500 capsules, in a home of its own.
if [ -x "$BUILD/bench/capsules/bench_capsulestab" ]; then
    echo
    "$BUILD/bench/capsules/bench_capsulestab" 500 2>/dev/null | while IFS='|' read -r what goal figure; do row "$what" "$goal" "$figure"; done
fi
echo "machine load at end:$(uptime | sed 's/.*load average//')"
