# What the quit benches share, sourced by them: an X server of their own,
# busy loops beside the program, and a row of figures per load.

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else print a[int((NR + 1) / 2)] }'; }

# Exits (as a bench does: never failing) when a tool it needs is not built.
require_built() {
    for tool in "$@"; do
        if [ ! -x "$tool" ]; then
            echo "$tool is missing: build the release first (./dev build release)" >&2
            exit 0
        fi
    done
}

# One X server for every run, of the size asked; it picks a free display
# number itself. Sets DISPLAY and XVFB; the caller's cleanup ends it.
start_display() {
    local file
    file=$(mktemp)
    Xvfb -displayfd 1 -screen 0 "$1" -nolisten tcp >"$file" 2>/dev/null &
    XVFB=$!
    for _ in $(seq 50); do [ -s "$file" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -1 "$file")"
    rm -f "$file"
    # No session bus: the user's keyring and desktop are not the bench's to touch.
    unset DBUS_SESSION_BUS_ADDRESS
}

# At the bench's end: the busy loops, the X server, the run's home, and the
# processes whose pids the variables named in END_ALSO hold, if started.
END_ALSO=()
end_bench() {
    stop_loops
    local name
    for name in "${END_ALSO[@]}"; do
        [ -n "${!name}" ] && kill "${!name}" 2>/dev/null
    done
    kill "$XVFB" 2>/dev/null
    rm -rf "$RUNHOME"
}

# Whether the window with the focus is the library window of process $1.
focus_is_library() {
    local focused
    focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ "$(xdotool getwindowpid "$focused" 2>/dev/null)" = "$1" ] && [ "$(xdotool getwindowname "$focused" 2>/dev/null)" != "Brisolt capture" ]
}

# Runs the command after the first three words every $2 seconds, at most $3
# times, while process $1 lives: true once it succeeds.
wait_until() {
    local pid=$1 every=$2 tries=$3
    shift 3
    for _ in $(seq "$tries"); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep "$every"
    done
    return 1
}

# Ends process $1 at once, with nothing more asked of it, and lets its log $2
# go (kept as $3 first, when named).
give_up_on() {
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    [ -n "${3:-}" ] && cp "$2" "$3"
    rm -f "$2"
}

# `$1` busy loops, in LOOPS; stop_loops ends them.
start_loops() {
    LOOPS=()
    for _ in $(seq "$1"); do
        (while :; do :; done) &
        LOOPS+=($!)
    done
}
stop_loops() {
    # A plain wait would wait for the X server too.
    if [ ${#LOOPS[@]} -gt 0 ]; then
        kill "${LOOPS[@]}" 2>/dev/null
        wait "${LOOPS[@]}" 2>/dev/null
    fi
    LOOPS=()
}

# "<outcome> x<count>, ..." of the outcomes given, one a line on stdin.
count_outcomes() { sort | uniq -c | awk '{ printf "%s%s x%s", sep, $2, $1; sep = ", " }'; }
# "min / median / max ms" of the times given, one a line on stdin, or "-".
time_spread() {
    local sorted
    sorted=$(sed '/^$/d' | sort -n)
    if [ -n "$sorted" ]; then
        echo "$(head -1 <<<"$sorted") / $(median <<<"$sorted") / $(tail -1 <<<"$sorted") ms"
    else
        echo "-"
    fi
}

# Draws <count> ordinary screenshots of a full-HD screen into <dir> once (a
# title bar, a panel and a line of text each; with "ledger", two lines more),
# four at a time: a plain wait would wait for the X server too.
draw_burst_shots() {
    local dir=$1 count=$2 ledger=${3:-} i
    [ -f "$dir/.made" ] && return
    rm -rf "$dir"
    mkdir -p "$dir"
    local drawing=()
    for i in $(seq "$count"); do
        local text=(-fill black -pointsize 30 -annotate +60+180 "Invoice $i total $((i * 37)) EUR")
        if [ -n "$ledger" ]; then
            text+=(-pointsize 18 -annotate +60+240 "Paid on delivery, line $i of the ledger"
                -annotate +60+280 "Reference $((i * 7919 % 100000)) due in $((i % 28 + 1)) days")
        fi
        local panel=$((600 + i * 3))
        [ -n "$ledger" ] && panel=$((600 + i % 300 * 3))
        convert -size 1920x1080 "xc:rgb($((200 + i % 50)),$((210 + i % 40)),230)" -fill '#2a6fdb' \
            -draw "rectangle 0,0 1920,$((40 + i % 40))" -fill '#dddddd' -draw "rectangle 40,120 $panel,1000" \
            "${text[@]}" "$dir/Screenshot burst $i.png" &
        drawing+=($!)
        if [ ${#drawing[@]} = 4 ]; then
            wait "${drawing[@]}"
            drawing=()
        fi
    done
    [ ${#drawing[@]} -gt 0 ] && wait "${drawing[@]}"
    touch "$dir/.made"
}
