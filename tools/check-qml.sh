#!/usr/bin/env bash
# Fails when qmllint warns about any file of the program's QML modules.
# Runs the lint targets that qt_add_qml_module generates, so every module
# and file is covered with the import paths and resources of the build.
# Needs a configured build tree (default build/debug, or the first
# argument); it builds only what is missing, which after ./dev test is
# nothing. Categories that Qt 6.4's qmllint gets wrong are set in .qmllint.ini.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/debug}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    echo "no configured build tree at $BUILD (run ./dev build debug first)" >&2
    exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# -k 0: lint every module, not just up to the first one that warns.
cmake --build "$BUILD" --target all_qmllint --parallel "${BRISOLT_JOBS:-$(nproc)}" -- -k 0 >"$log" 2>&1 || status=$?
warnings=$(grep -c '^Warning: ' "$log" || true)
if [ "$status" -ne 0 ] || [ "$warnings" -gt 0 ]; then
    grep -E '^(Warning: |Info: |FAILED: |ninja: )' "$log" | grep -v '^Info: ' >&2 || cat "$log" >&2
    echo "qmllint: $warnings warnings in the program's QML modules" >&2
    exit 1
fi
echo "qmllint: no warnings"
