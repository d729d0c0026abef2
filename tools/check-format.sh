#!/usr/bin/env bash
# Fails, listing the files, when any of our C++ differs from the house style
# (.clang-format). Takes the same optional paths as tools/format.sh.
# Exit status: 0 all formatted, 1 files to format, 2 the check could not run.
set -euo pipefail
source "$(dirname "$0")/format-common.sh"
find_clang_format || exit 2

cd "$ROOT"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list_cxx_files "$@" >"$work/files"
count=$(tr -cd '\0' <"$work/files" | wc -c)

# Each batch writes its diagnostics to a file of its own, so parallel
# batches cannot interleave them.
status=0
xargs -0 -n 32 -P "$(jobs_to_use)" sh -c \
    'out=$(mktemp -p "$1" batch.XXXXXX); style=$2; shift 2; "$0" --dry-run --Werror --ferror-limit=1 --style="file:$style" "$@" 2>"$out" >/dev/null' \
    "$CLANG_FORMAT" "$work" "$STYLE" <"$work/files" || status=$?

if ! ls "$work"/batch.* >/dev/null 2>&1 && [ "$count" -gt 0 ]; then
    echo "clang-format did not run" >&2
    exit 2
fi
cat "$work"/batch.* 2>/dev/null >"$work/diagnostics" || true
sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$work/diagnostics" | sort -u >"$work/misformatted"

if [ -s "$work/misformatted" ]; then
    echo "$(wc -l <"$work/misformatted") of $count C++ files are not formatted (run tools/format.sh on them):" >&2
    sed 's/^/  /' "$work/misformatted" >&2
    exit 1
fi
# A failure without a formatting diagnostic is clang-format itself failing
# (an unreadable file, a broken style): never report that as clean.
if [ "$status" -ne 0 ]; then
    echo "clang-format failed:" >&2
    cat "$work/diagnostics" >&2
    exit 2
fi
echo "all $count C++ files formatted"
