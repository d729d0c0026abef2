#!/usr/bin/env bash
# Formats our C++ in place with the house style (.clang-format).
#   tools/format.sh                 every file under src, tests, bench, tools
#   tools/format.sh src/capture x.h only these files or folders
# Formatting the whole tree is a commit of its own: list its hash in
# .git-blame-ignore-revs so that blame looks through it.
set -euo pipefail
source "$(dirname "$0")/format-common.sh"
find_clang_format

cd "$ROOT"
files=$(mktemp)
trap 'rm -f "$files"' EXIT
list_cxx_files "$@" >"$files"
count=$(tr -cd '\0' <"$files" | wc -c)
[ "$count" -gt 0 ] || { echo "no C++ files to format" >&2; exit 0; }

# clang-format does not always reach its fixed point in one pass (macros
# confuse it); a second pass over the files still off settles them, so a
# check right after a format passes.
for pass in 1 2 3; do
    xargs -0 -n 32 -P "$(jobs_to_use)" "$CLANG_FORMAT" -i --style="file:$STYLE" <"$files"
    left=$(mktemp)
    xargs -0 -n 32 -P "$(jobs_to_use)" "$CLANG_FORMAT" --dry-run --Werror --ferror-limit=1 --style="file:$STYLE" \
        <"$files" 2>&1 >/dev/null | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
        | sort -u | tr '\n' '\0' >"$left" || true
    if [ ! -s "$left" ]; then
        rm -f "$left"
        echo "formatted $count files"
        exit 0
    fi
    mv "$left" "$files"
done
echo "clang-format does not settle on these files; format them by hand or fence the code with // clang-format off/on:" >&2
tr '\0' '\n' <"$files" >&2
exit 1
