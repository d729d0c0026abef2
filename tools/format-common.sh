# Shared by tools/format.sh and tools/check-format.sh; sourced, not run.
#
# Which files are ours, and which clang-format formats them. The list is
# taken afresh on every run (tracked and new, not ignored files), so files
# that other branches add, move or delete need no list kept by hand.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STYLE="$ROOT/.clang-format"
# The style was measured with this major version; others break lines
# differently, so a check run with them reports files that are fine.
WANTED_CLANG_FORMAT_MAJOR=14

find_clang_format() {
    local candidate
    for candidate in "${CLANG_FORMAT:-}" clang-format-$WANTED_CLANG_FORMAT_MAJOR clang-format; do
        [ -n "$candidate" ] && command -v "$candidate" >/dev/null && { CLANG_FORMAT=$(command -v "$candidate"); break; }
    done
    if [ -z "${CLANG_FORMAT:-}" ] || ! [ -x "$CLANG_FORMAT" ]; then
        echo "clang-format not found: install the Debian package clang-format (see tools/debian-packages.txt)" >&2
        return 2
    fi
    if [ ! -f "$STYLE" ]; then
        echo "no style file at $STYLE" >&2
        return 2
    fi
    local major
    major=$("$CLANG_FORMAT" --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
    if [ "$major" != "$WANTED_CLANG_FORMAT_MAJOR" ]; then
        echo "warning: $CLANG_FORMAT is version ${major:-unknown}, the style is kept with version $WANTED_CLANG_FORMAT_MAJOR;" \
            "its line breaks may differ" >&2
    fi
}

# Prints our C and C++ files, NUL-separated, relative to $ROOT. Arguments
# narrow the list to those paths (files or folders); the default is every
# folder that holds our code.
list_cxx_files() {
    local -a where=("$@")
    [ ${#where[@]} -gt 0 ] || where=(src tests bench tools)
    (
        cd "$ROOT"
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git ls-files -z --cached --others --exclude-standard -- "${where[@]}"
        else
            find "${where[@]}" -type f -print0
        fi
    ) | while IFS= read -r -d '' file; do
        case "$file" in
            *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp | *.hxx) ;;
            *) continue ;;
        esac
        # Build trees and code we did not write keep their own format.
        case "/$file" in
            */build/* | */build-*/* | */3rdparty/* | */third_party/* | */thirdparty/* | */vendor/* | */external/*) continue ;;
        esac
        # A file deleted but not yet committed is still in the index.
        [ -f "$ROOT/$file" ] && printf '%s\0' "$file"
    done
}

jobs_to_use() {
    echo "${BRISOLT_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
