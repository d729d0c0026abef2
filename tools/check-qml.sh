#!/usr/bin/env bash
# Fails when qmllint warns about a file of the program's QML modules beyond
# the warnings recorded in tools/qmllint-known.txt: those are being worked
# off, no new one may come in. Runs the lint targets that qt_add_qml_module
# generates, so every module and file is covered with the import paths and
# resources of the build. Needs a configured build tree (default
# build/debug, or the first argument); it builds only what is missing,
# which after ./dev test is nothing. Categories that Qt 6.4's qmllint gets
# wrong are set in .qmllint.ini.
#   tools/check-qml.sh [build dir]           check
#   tools/check-qml.sh --record [build dir]  write the known list anew
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KNOWN=$ROOT/tools/qmllint-known.txt
record=0
if [ "${1:-}" = --record ]; then
    record=1
    shift
fi
BUILD=${1:-$ROOT/build/debug}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    echo "no configured build tree at $BUILD (run ./dev build debug first)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# -k 0: lint every module, not just up to the first one that warns.
cmake --build "$BUILD" --target all_qmllint --parallel "${BRISOLT_JOBS:-$(nproc)}" -- -k 0 >"$work/log" 2>&1 || status=$?
# A warning as "file: message", without line and column, so edits above it
# do not make it new.
sed -n 's|^Warning: '"$ROOT"'/\([^:]*\):[0-9]*:[0-9]*: \(.*\)$|\1: \2|p' "$work/log" | sort >"$work/now"
if [ "$record" = 1 ]; then
    cp "$work/now" "$KNOWN"
    echo "qmllint: $(wc -l <"$KNOWN") warnings recorded in $KNOWN"
    exit 0
fi
# Warnings that come more often than recorded are new.
touch "$work/known"
[ -f "$KNOWN" ] && sort "$KNOWN" >"$work/known"
new=$(comm -23 "$work/now" "$work/known")
if [ "$status" -ne 0 ] && ! grep -q '^Warning: ' "$work/log"; then
    # The lint targets failed without a warning: the check itself did not run.
    cat "$work/log" >&2
    exit 2
fi
if [ -n "$new" ]; then
    echo "qmllint: new warnings in the program's QML modules:" >&2
    printf '%s\n' "$new" | sed 's/^/  /' >&2
    grep '^Warning: ' "$work/log" | grep -F -f <(printf '%s\n' "$new" | sed 's/: .*//' | sort -u) >&2 || true
    exit 1
fi
echo "qmllint: no new warnings ($(wc -l <"$work/now") known ones left)"
