#!/usr/bin/env bash
# Drops screenshots into the watched folder of a running program one at a time,
# alternating 1080p and 4K, waiting for each to be taken in before the next:
# the load a user's screenshot session puts on the card and the pipeline.
# Meant for the sanitizer build, whose findings end up in the program's log.
#   bench/scale/drop-loop.sh <program> <home made by a fixture tool> [count]
set -uo pipefail

# The watched folder stored in a home's defaults (its path, base64 in "data").
watched_folder() {
    python3 -c 'import base64, json, sys; print(base64.b64decode(json.load(open(sys.argv[1]))["brisolt.watchedFolderBookmark"]["data"]).decode())' \
        "$1/.config/brisolt/defaults.json" 2>/dev/null
}

PROGRAM=$1
HOME_DIR=$(cd "$2" && pwd)
COUNT=${3:-200}
LOG="$HOME_DIR/drop-loop.log"
mkdir -p "$HOME_DIR/run" && chmod 700 "$HOME_DIR/run"
watched=$(watched_folder "$HOME_DIR")
[ -d "$watched" ] || { echo "no watched folder in $HOME_DIR" >&2; exit 1; }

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
