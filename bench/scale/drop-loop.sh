#!/usr/bin/env bash
# Drops screenshots into the watched folder of a running program one at a time,
# alternating 1080p and 4K, waiting for each to be taken in before the next:
# the load a user's screenshot session puts on the card and the pipeline.
# Meant for the sanitizer build, whose findings end up in the program's log.
# Every 20 cards it prints the program's memory, threads, open files and X
# windows, so whatever grows with the number of cards shows.
#   bench/scale/drop-loop.sh <program> <home made by a fixture tool> [count] [cards]
# cards: "ignore" (default) leaves every card to its countdown while the next
# shots queue behind it, as a user who looks away does; "timeout" shortens the
# countdown to 1 s and waits for each card to leave, so every shot opens a
# panel of its own; "skip" clicks the card's Skip row (needs xdotool and the
# card at the bottom-right of a 1600x1000 screen).
set -uo pipefail

# The watched folder stored in a home's defaults (its path, base64 in "data").
watched_folder() {
    python3 -c 'import base64, json, sys; print(base64.b64decode(json.load(open(sys.argv[1]))["brisolt.watchedFolderBookmark"]["data"]).decode())' \
        "$1/.config/brisolt/defaults.json" 2>/dev/null
}

PROGRAM=$1
HOME_DIR=$(cd "$2" && pwd)
COUNT=${3:-200}
CARDS=${4:-ignore}
LOG="$HOME_DIR/drop-loop.log"
mkdir -p "$HOME_DIR/run" && chmod 700 "$HOME_DIR/run"
watched=$(watched_folder "$HOME_DIR")
[ -d "$watched" ] || { echo "no watched folder in $HOME_DIR" >&2; exit 1; }

if [ "$CARDS" = timeout ]; then
    python3 -c 'import json, sys
p = sys.argv[1]; d = json.load(open(p)); d["brisolt.hudAutoInboxSeconds"] = 1; json.dump(d, open(p, "w"))' \
        "$HOME_DIR/.config/brisolt/defaults.json"
fi

# Memory, threads, open files and top-level X windows of the program.
footprint() {
    local rss threads fds windows
    rss=$(awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$PID/status" 2>/dev/null)
    threads=$(awk '/Threads/ { print $2 }' "/proc/$PID/status" 2>/dev/null)
    fds=$(ls "/proc/$PID/fd" 2>/dev/null | wc -l)
    windows=$(xwininfo -root -tree 2>/dev/null | grep -c "\"Brisolt")
    echo "after $1 cards: rss ${rss:-?} MB, threads ${threads:-?}, fds $fds, brisolt X windows $windows"
}

shots=$(mktemp -d)
convert -size 1920x1080 plasma:fractal -pointsize 40 -annotate +80+120 'Invoice 2041 total due' "$shots/hd.png"
convert -size 3840x2160 plasma:fractal -pointsize 64 -annotate +120+200 'Build log: error in module' "$shots/uhd.png"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_DATA_HOME="$HOME_DIR/.local/share" XDG_RUNTIME_DIR="$HOME_DIR/run" \
    "$PROGRAM" >"$LOG" 2>&1 &
PID=$!
sleep 8
for i in $(seq "$COUNT"); do
    kill -0 "$PID" 2>/dev/null || { echo "the program ended before card $i" >&2; break; }
    kind=hd; [ $((i % 2)) = 0 ] && kind=uhd
    name="Screenshot drop $i.png"
    before=$(grep -c 'ingested shot=' "$LOG")
    cp "$shots/$kind.png" "$watched/.$name.part" && mv "$watched/.$name.part" "$watched/$name"
    for _ in $(seq 100); do
        [ "$(grep -c 'ingested shot=' "$LOG")" -gt "$before" ] && break
        sleep 0.1
    done
    sleep 1.5 # the card shows and starts its analysis
    case "$CARDS" in
        timeout) sleep 2.5 ;; # 0.6 s warm-up, 1 s countdown, the fade-out
        skip) xdotool mousemove "${SKIP_X:-1330}" "${SKIP_Y:-807}" click 1; sleep 1 ;;
    esac
    [ $((i % 20)) = 0 ] && footprint "$i"
done
sleep 5
if kill -0 "$PID" 2>/dev/null; then
    echo "alive after $COUNT cards"
    kill "$PID"
fi
wait "$PID" 2>/dev/null
echo "exit status $?"
grep -n -m5 -A30 'ERROR: AddressSanitizer\|runtime error:' "$LOG" || echo "no sanitizer findings"
rm -rf "$shots"
