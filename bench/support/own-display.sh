# Sourced by the bench scripts. own_display: one X server of the bench's own
# for every run, so its start is not counted; it picks a free display number
# itself, is exported as DISPLAY and goes when the script ends.
own_display() {
    DISPLAY_FILE=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp >"$DISPLAY_FILE" 2>/dev/null &
    XVFB=$!
    trap 'kill "$XVFB" 2>/dev/null; rm -f "$DISPLAY_FILE"' EXIT
    for _ in $(seq 50); do [ -s "$DISPLAY_FILE" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -1 "$DISPLAY_FILE")"
}
