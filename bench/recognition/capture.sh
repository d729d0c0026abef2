#!/usr/bin/env bash
# Makes the real-window captures that `bench_recognition --captures` scores:
# bench_capture_windows runs on an Xvfb display of its own for each scale (1920x1080
# at 1 and 1.25, 2880x1800 at 2), with no window manager, so each window is
# where it was put and nothing but it draws. The captures are kept in
# <build>/captures/{tune,holdout} and made again only when the harness or this
# script changed, or when asked (--recapture).
#   capture.sh <build dir> [--recapture]
set -euo pipefail
build=$(cd "$1" && pwd)
fresh=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
harness=$build/bench/recognition/bench_capture_windows
out=$build/captures
[ -x "$harness" ] || { echo "no $harness: build the release tree first" >&2; exit 1; }
key=$(cat "$harness" "$here/capture.sh" | sha256sum | cut -c1-16)
if [ "$fresh" != --recapture ] && [ "$(cat "$out/stamp" 2>/dev/null || true)" = "$key" ]; then
    echo "captures up to date in $out" >&2
    exit 0
fi

scratch=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
rm -rf "$out.new"
mkdir -p "$out.new"

# One display, one scale: QT_SCALE_FACTOR is read once per process.
capture_at() {
    local scale=$1 size=$2
    : >"$scratch/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi 96 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    [ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    local display=:$(head -n1 "$scratch/display")
    # xterm reads no resources of the user's; Qt reads no settings of theirs.
    env -i PATH="$PATH" HOME="$scratch" XDG_RUNTIME_DIR="$scratch" LC_ALL=C.UTF-8 DISPLAY="$display" \
        XENVIRONMENT=/dev/null QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" QT_ENABLE_HIGHDPI_SCALING=0 \
        "$harness" --out "$out.new" --icons "$build/assets/icons/outline"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    xvfb=
}

SECONDS=0
capture_at 1 1920x1080
capture_at 1.25 1920x1080
capture_at 2 2880x1800
rm -rf "$out.new/work"
echo "$key" >"$out.new/stamp"
rm -rf "$out"
mv "$out.new" "$out"
echo "captures made in ${SECONDS} s: $(ls "$out/tune" | grep -c '\.png$') tune, $(ls "$out/holdout" | grep -c '\.png$') holdout, in $out" >&2
