#!/usr/bin/env bash
# Icons (Tabler, MIT) and the Urbanist typeface (SIL OFL 1.1) from npm, pinned.
# The build embeds what it needs from "$1/icons" and "$1/fonts"; nothing here
# is fetched at run time.
set -euo pipefail
dest="$1"
ICONS_VERSION=3.51.0
FONT_VERSION=5.3.0
stamp="$dest/.icons-and-font-$ICONS_VERSION-$FONT_VERSION"
[ -e "$stamp" ] && exit 0

cache="$dest/npm-cache/icons-and-font"
mkdir -p "$cache"
npm install --prefix "$cache" --no-save --no-audit --no-fund --ignore-scripts --loglevel=error \
    "@tabler/icons@$ICONS_VERSION" "@fontsource/urbanist@$FONT_VERSION" >&2

pkg="$cache/node_modules"
rm -rf "$dest/icons" "$dest/fonts"
mkdir -p "$dest/icons/outline" "$dest/icons/filled" "$dest/fonts"
cp "$pkg/@tabler/icons/icons/outline/"*.svg "$dest/icons/outline/"
cp "$pkg/@tabler/icons/icons/filled/"*.svg "$dest/icons/filled/"
cp "$pkg/@tabler/icons/LICENSE" "$dest/icons/LICENSE"
for weight in 400 500 600 700; do
    cp "$pkg/@fontsource/urbanist/files/urbanist-latin-$weight-normal.woff" "$dest/fonts/"
done
cp "$pkg/@fontsource/urbanist/LICENSE" "$dest/fonts/LICENSE"
touch "$stamp"
