#!/usr/bin/env bash
# Renders the program's screens in light and dark into build/gallery/ with the
# real renderer on a virtual X display, so a change to the look can be seen
# whole before it lands.
#   tools/gallery.sh [build dir]      (./dev gallery builds first)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build/debug}")
OUT=$(realpath -m build/gallery)
if [ "${2:-}" != --on-display ]; then
    rm -rf "$OUT"
    mkdir -p "$OUT"
    # Everything below runs on one virtual display with a window manager, on a
    # private session bus.
    exec xvfb-run -a -s '-screen 0 1600x1000x24' dbus-run-session -- bash "$0" "$BUILD" --on-display
fi
openbox >/dev/null 2>&1 &
# A compositor, so translucent windows (the capture card, its shadow) show the
# desktop through them as on a user's screen, rather than black; with no
# wallpaper set it shows a plain grey desktop.
xcompmgr >/dev/null 2>&1 &
sleep 1

# The window tests save what they draw when asked to; here they draw on X
# with the default scene graph rather than offscreen with the software one.
shots_from_tests() {
    export QT_QPA_PLATFORM=xcb
    unset QT_QUICK_BACKEND
    export ASAN_OPTIONS=detect_leaks=0
    # The same room per test function as under ctest: on a busy machine a
    # window test outlasts Qt's own five minutes.
    export QTEST_FUNCTION_TIMEOUT=600000
    local t
    run() { "$@" >"$OUT/log-$(basename "$1").txt" 2>&1 || echo "gallery: $(basename "$1") failed, see $OUT/log-$(basename "$1").txt" >&2; }
    BRISOLT_HUD_SHOTS="$OUT" run "$BUILD/tests/hud/tst_capturehudview"
    BRISOLT_GALLERY_OUT="$OUT/components" run "$BUILD/tests/design/tst_designcomponents"
    BRISOLT_STYLE_OUT="$OUT/controls" run "$BUILD/tests/design/tst_style"
    BRISOLT_GALLERY_OUT="$OUT/credits" run "$BUILD/tests/backend/tst_creditssheetswindow"
    BRISOLT_GALLERY_OUT="$OUT/composer" run "$BUILD/tests/authoring/tst_capsulecomposersheet" sheetDrawsTheConversation
    mkdir -p "$OUT/detail"
    BRISOLT_DETAIL_SHOTS="$OUT/detail" run "$BUILD/tests/library/tst_detailsheetview"
    BRISOLT_GALLERY_OUT="$OUT/settings" run "$BUILD/tests/shell/tst_scenes" settingsOpenOnGeneralFromTheTrayAndOnTheAskedTabInTheLibrary \
        topUpExplainerFitsTheSmallestLibraryWindow
    # The settings with a capsule open in the editor; every text of the
    # program's windows is checked against what it is drawn on.
    BRISOLT_GALLERY_OUT="$OUT/settings" run "$BUILD/tests/shell/tst_drawntexts"
    BRISOLT_GALLERY_OUT="$OUT/onboarding" run "$BUILD/tests/onboarding/tst_onboardingviews"
    # The library window at its smallest and the card, with long names and
    # their menus open, each test on an X server of its own.
    BRISOLT_GALLERY_OUT="$OUT/popups" run "$BUILD/tests/shell/tst_popupsonscreen"
    # Every window on the screen of a small laptop, first run to detail sheet.
    local log="$OUT/log-tst_popupsonscreen-1024x768.txt"
    BRISOLT_TEST_SCREEN=1024x768x24 BRISOLT_GALLERY_OUT="$OUT/screen-1024x768" \
        "$BUILD/tests/shell/tst_popupsonscreen" everyWindowOpensInsideTheScreen outOfCreditsOpensClearOfTheCard >"$log" 2>&1 ||
        echo "gallery: tst_popupsonscreen at 1024x768 failed, see $log" >&2
    # The tray panel closes when it loses focus, which a picture taken on a
    # display can cause; offscreen it stays up.
    QT_QPA_PLATFORM=offscreen BRISOLT_GALLERY_OUT="$OUT/tray" run "$BUILD/tests/shell/tst_traypanel" panelShowsTheLibraryAndOpensTheWindow
}

# A screenshot of a fixture image, drawn fresh.
fixture_png() {
    convert -size 1440x900 "xc:$2" -fill white -draw "roundrectangle 120,120 900,520 24,24" \
        -fill '#333' -pointsize 64 -draw "text 180,330 '$3'" "$1"
}

# The program itself under a throw-away home: first run, then the library
# with a few screenshots and the card with a stack of three.
shots_from_program() {
    local scheme=$1 home
    home=$(mktemp -d)
    local shots="$home/Pictures/Brisolt"
    mkdir -p "$shots" "$home/.config/brisolt"
    export QT_QPA_PLATFORM=xcb
    unset QT_QUICK_BACKEND
    export ASAN_OPTIONS=detect_leaks=0

    printf '{"brisolt.appearance": "%s"}\n' "$scheme" >"$home/.config/brisolt/defaults.json"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$BUILD/brisolt" >"$OUT/log-program-$scheme.txt" 2>&1 &
    local pid=$!
    sleep 8
    import -window root "$OUT/onboarding-welcome-$scheme.png"
    kill "$pid"; wait "$pid" 2>/dev/null || true

    local folder capsules folders
    folder=$(printf '%s' "$shots" | base64 -w0)
    # Long names, as users give them, in the sidebar and on the card.
    capsules=$(printf '[%s, %s]' \
        '{"id": "5B0C8E4A-2F1D-4C3B-9A7E-1D2C3B4A5F61", "name": "A capsule with a rather long name indeed", "createdAt": 0, "taxonomy": {"groups": []}, "showsItemsInSidebar": false, "systemImage": "airplane"}' \
        '{"id": "5B0C8E4A-2F1D-4C3B-9A7E-1D2C3B4A5F62", "name": "Work", "createdAt": 0, "taxonomy": {"groups": []}, "showsItemsInSidebar": false, "systemImage": "briefcase"}' |
        base64 -w0)
    folders=$(printf '[%s]' '{"id": "5B0C8E4A-2F1D-4C3B-9A7E-1D2C3B4A5F63", "name": "A folder with a rather long name, indeed", "createdAt": 0}' |
        base64 -w0)
    printf '{"brisolt.appearance": "%s", "brisolt.hasCompletedOnboarding": true, "brisolt.watchedFolderBookmark": {"data": "%s"}, "brisolt.capsules": {"data": "%s"}, "brisolt.folders": {"data": "%s"}}\n' \
        "$scheme" "$folder" "$capsules" "$folders" >"$home/.config/brisolt/defaults.json"
    fixture_png "$shots/Receipt.png" '#d9a441' 'Receipt'
    fixture_png "$shots/A screenshot with a rather long name.png" '#4a7bd0' 'Flight'
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share "$BUILD/brisolt" >>"$OUT/log-program-$scheme.txt" 2>&1 &
    pid=$!
    sleep 10
    import -window root "$OUT/library-$scheme.png"
    for name in One Two Three; do
        fixture_png "$home/new-$name.png" '#6aa06a' "$name"
        mv "$home/new-$name.png" "$shots/$name.png"
        sleep 0.5
    done
    sleep 6
    import -window root "$OUT/card-stack-live-$scheme.png"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    rm -rf "$home"
}

shots_from_tests
for scheme in light dark; do
    shots_from_program "$scheme"
done
ls "$OUT"/*.png | sed "s|^$PWD/||"
