#!/usr/bin/env bash
# Fetches the assets the program needs but the repository does not carry
# (icons, font, sentence encoder) into the build tree. Each tools/assets/*.sh
# handles one asset, takes the assets dir as $1, pins its versions and skips
# what is already present.
set -euo pipefail
dest="$1"
mkdir -p "$dest"
here="$(cd "$(dirname "$0")" && pwd)"
for step in "$here"/assets/*.sh; do
    [ -e "$step" ] || continue
    bash "$step" "$dest"
done
