#!/usr/bin/env bash
# Scores an earlier revision's reading with today's benchmark, to put beside
# today's: today's bench/recognition and drawn-screen files are built against
# <rev>'s src/ in a worktree under build/beside/, and run with the arguments
# given (the same pictures as today's run) and --save build/beside/<rev>.tsv.
# Then `bench_recognition ... --beside <rev>=build/beside/<rev>.tsv` shows the
# two side by side.
#   beside.sh <rev> [bench_recognition arguments]
# e.g. beside.sh 50ed2ac --captures build/release/captures --no-plain
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: beside.sh <rev> [bench_recognition arguments]" >&2; exit 2; }
rev=$(git rev-parse --short "$1^{commit}")
shift
root=$(git rev-parse --show-toplevel)
tree=$root/build/beside/$rev
if [ ! -e "$tree/.git" ]; then
    mkdir -p "$root/build/beside"
    git -C "$root" worktree add --detach "$tree" "$rev" >/dev/null
fi
# Today's benchmark and what it is built from; nothing else of today's.
mkdir -p "$tree/bench/recognition" "$tree/tests/support"
cp -r "$root/bench/recognition/." "$tree/bench/recognition/"
cp "$root"/tests/support/{DrawnScreens,ScreenCanvas,ScreenContent,RecognitionScore}.{h,cpp} \
    "$root"/tests/support/{DrawnScreens.cmake,ScreenKinds.h,ScreenChrome.cpp,ScreenOffice.cpp,ScreenApps.cpp} "$tree/tests/support/"

# The build needs the assets ./dev fetches; today's will do.
if [ ! -d "$tree/build/assets" ]; then
    mkdir -p "$tree/build"
    if [ -d "$root/build/release/assets" ]; then cp -r "$root/build/release/assets" "$tree/build/assets"; else bash "$tree/tools/fetch-assets.sh" "$tree/build/assets"; fi
fi

export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRISOLT_SANITIZE=OFF -DBRISOLT_DEVELOPER_SWITCHES=OFF -DBRISOLT_BUILD_TESTS=OFF >/dev/null
echo "== building bench_recognition against $rev" >&2
cmake --build "$tree/build" --target bench_recognition --parallel "${BRISOLT_JOBS:-$(nproc)}" >&2
# Relative paths in the arguments are the caller's.
exec "$tree/build/bench/recognition/bench_recognition" "$@" --save "$root/build/beside/$rev.tsv"
