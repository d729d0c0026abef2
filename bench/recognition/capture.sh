#!/usr/bin/env bash
# Makes the real-window captures that `bench_recognition --captures` scores:
# bench_capture_windows runs on an Xvfb display of its own for each scale (1920x1080
# at 1 and 1.25, 2880x1800 at 2), with no window manager, so each window is
# where it was put and nothing but it draws. Then, on the same display, the
# programs of other toolkits (toolkits/: GTK 3 in Adwaita light and dark, GTK 4,
# Tk, rxvt-unicode, a VTE terminal running git, htop, jq and mutt in tmux),
# pages rendered by a headless browser and a PDF shown by MuPDF, each writing
# its own truth from what it laid out. The captures are kept in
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
key=$(cat "$harness" "$here/capture.sh" "$here"/toolkits/*.py | sha256sum | cut -c1-16)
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
    toolkits_at "$scale"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    xvfb=
}

# Another toolkit's scene: its script writes <part>/<name>.png and its truth,
# in a clean environment with the display and `env` (NAME=value words) added.
env=()
scene() {
    local part=$1 name=$2 script=$3
    shift 3
    local made=$out.new/$part/$name
    if ! (cd "$here/toolkits" && env -i PATH="$PATH" HOME="$scratch" XDG_RUNTIME_DIR="$scratch" LC_ALL=C.UTF-8 NO_AT_BRIDGE=1 \
        DISPLAY="$display" "${env[@]}" timeout 180 /usr/bin/python3 "$script" "$@" "$made.png" "$made.truth.json" "$name") \
        >"$scratch/scene.log" 2>&1; then
        cat "$scratch/scene.log" >&2
        echo "the scene $name failed" >&2
        exit 1
    fi
}

# The same seeds as the Qt scenes: 1.. for tune, 1001.. for holdout. Each
# form and table is made light and dark at each scale; the pages once at each
# scale (dark at 1.25, and at 2 light for tune and dark for holdout); the
# terminals and the picture without text at 1 only.
toolkits_at() {
    local scale=$1 part base k theme seed what page dark
    for part in tune holdout; do
        base=$([ "$part" = tune ] && echo 1 || echo 1001)
        mkdir -p "$out.new/$part"
        for k in 0 1; do
            theme=$([ $k = 1 ] && echo dark || echo light)
            seed=$((base + k))
            for what in form table; do
                env=(GDK_SCALE="$([ "$scale" = 2 ] && echo 2 || echo 1)" GDK_DPI_SCALE="$([ "$scale" = 1.25 ] && echo 1.25 || echo 1)")
                scene "$part" "gtk-$what-$theme-s$scale-$seed" gtk_scene.py "$what" "$seed" "$k"
                env=()
                scene "$part" "tk-$what-$theme-s$scale-$seed" tk_scene.py "$what" "$seed" "$k" "$scale"
            done
        done
        # GTK 4, the VTE terminal and the PDF viewer at 1 and 2 (their scales
        # are whole numbers), each program light at one and dark at the other.
        if [ "$scale" != 1.25 ]; then
            k=0
            [ "$scale" = 2 ] && k=1
            env=(GDK_SCALE="${scale}")
            for what in form list; do
                theme=$([ $k = 1 ] && echo dark || echo light)
                scene "$part" "gtk4-$what-$theme-s$scale-$base" gtk4_scene.py "$what" "$base" "$k"
                k=$((1 - k))
            done
            for what in git htop json mutt; do
                theme=$([ $k = 1 ] && echo dark || echo light)
                scene "$part" "vte-$what-$theme-s$scale-$base" vte_scene.py "$what" "$base" "$k"
                k=$((1 - k))
            done
            env=()
            for what in report letter; do
                theme=$([ $k = 1 ] && echo dark || echo light)
                scene "$part" "pdf-$what-$theme-s$scale-$base" pdf_scene.py "$what" "$base" "$k" "$scale"
                k=$((1 - k))
            done
        fi
        dark=0
        [ "$scale" = 1.25 ] && dark=1
        [ "$scale" = 2 ] && [ "$part" = holdout ] && dark=1
        theme=$([ $dark = 1 ] && echo dark || echo light)
        for page in docs code dashboard mail chat login; do
            scene "$part" "page-$page-$theme-s$scale-$base" pages.py "$page" "$base" "$dark" "$scale"
        done
        if [ "$scale" = 1 ]; then
            for seed in $base $((base + 1)); do
                scene "$part" "urxvt-disks-$seed" urxvt_scene.py disks "$seed"
                scene "$part" "urxvt-code-$seed" urxvt_scene.py code "$seed"
                scene "$part" "page-art-$seed" pages.py art "$seed" 0 1
            done
        fi
    done
    echo "toolkit scenes made at scale $scale" >&2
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
