#!/usr/bin/env bash
# Flags the one coroutine shape g++ 12 compiles wrong at every optimisation
# level: a temporary made inside a co_await operand whose members are
# destroyed twice after the await. That is what a capturing lambda, a braced
# list or a ?: there makes (tests/toolchain pins it). Name the value in a
# local before the co_await instead; a lambda that captures nothing or only
# by reference is harmless.
#   tools/check-coroutines.sh <file or folder>...   lists each such operand, fails if any
#   tools/check-coroutines.sh --self-test <file>    the flagged lines must be exactly
#                                                   those marked "expect-flag"
# At -O2 g++ 12 also places some loads of a coroutine's loop after their use;
# optimised builds keep that vectoriser off. The compiler's own consistency
# checks catch what is left of it:
#   tools/check-coroutines.sh --codegen <build dir> [options]
# compiles every source of src/ that holds a coroutine as a release build
# does, with the given options (the program's: -fno-tree-slp-vectorize) and
# -fchecking, and lists each function the compiler reports broken.
set -euo pipefail

scan() {
    perl -e '
use strict; use warnings;

# Comments and literals blanked out, line breaks kept, so positions still
# give line numbers and nothing inside a string counts.
sub blank { my ($t) = @_; $t =~ s/[^\n]/ /g; return $t; }
sub code_only {
    my ($s) = @_;
    $s =~ s{(//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\2"|"(?:\\.|[^"\\\n])*"|(?<![\w\x27])\x27(?:\\.|[^\x27\\\n])+\x27)}{blank($1)}gse;
    return $s;
}

# From just after co_await to the end of its operand.
sub operand {
    my ($s, $from) = @_;
    my $depth = 0;
    for (my $i = $from; $i < length $s; ++$i) {
        my $c = substr($s, $i, 1);
        if ($c =~ /[\(\[\{]/) { ++$depth; }
        elsif ($c =~ /[\)\]\}]/) { return substr($s, $from, $i - $from) if $depth == 0; --$depth; }
        elsif ($c =~ /[;,]/ && $depth == 0) { return substr($s, $from, $i - $from); }
    }
    return substr($s, $from);
}

sub closing {
    my ($s, $open) = @_;
    my $depth = 0;
    for (my $i = $open; $i < length $s; ++$i) {
        my $c = substr($s, $i, 1);
        ++$depth if $c eq "{";
        if ($c eq "}") { --$depth; return $i if $depth == 0; }
    }
    return length($s) - 1;
}

# What in one operand makes a temporary with members: lambdas that copy
# something, braces outside lambda bodies, and ?: outside lambda bodies.
sub findings {
    my ($e) = @_;
    my @found;
    while ($e =~ /(?<![\w\)\]\s])(\s*)\[([^\[\]]*)\]\s*(?:\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)\s*)?(?:mutable\s*)?(?:noexcept\s*)?(?:->[^{;]*)?\{/g) {
        my ($captures, $open) = ($2, pos($e) - 1);
        my $copies = grep { !/^\s*(?:&\s*(?:\w+\s*(?:=.*)?)?|this)\s*$/s } split /,/, $captures;
        push @found, "a lambda that copies what it captures" if $copies;
        my $close = closing($e, $open);
        substr($e, $open, $close - $open + 1) = " " x ($close - $open + 1);
        pos($e) = $close;
    }
    push @found, "a braced list" if $e =~ /\{/;
    push @found, "a ?: choice" if $e =~ /\?/;
    return @found;
}

my $selfTest = $ARGV[0] eq "--self-test";
shift @ARGV if $selfTest;
my $bad = 0;
for my $path (@ARGV) {
    open(my $fh, "<", $path) or die "cannot read $path\n";
    my $raw = do { local $/; <$fh> };
    close $fh;
    my $s = code_only($raw);
    my %flagged;
    while ($s =~ /\bco_await\b/g) {
        my $at = pos($s);
        my @found = findings(operand($s, $at));
        next unless @found;
        my $line = 1 + (substr($s, 0, $at) =~ tr/\n//);
        $flagged{$line} = 1;
        print "$path:$line: co_await operand makes " . join(" and ", @found)
            . ": name the value in a local before the co_await\n" unless $selfTest;
        ++$bad;
    }
    if ($selfTest) {
        my @lines = split /\n/, $raw, -1;
        my %expected = map { ($_ + 1) => 1 } grep { $lines[$_] =~ /expect-flag/ } 0 .. $#lines;
        my @missed = grep { !$flagged{$_} } sort { $a <=> $b } keys %expected;
        my @extra = grep { !$expected{$_} } sort { $a <=> $b } keys %flagged;
        print "$path:$_: not flagged\n" for @missed;
        print "$path:$_: flagged but not expected\n" for @extra;
        exit(@missed || @extra || !%expected ? 1 : 0);
    }
}
exit($bad ? 1 : 0);
' -- "$@"
}

codegen() {
    local build="$1"
    shift
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    perl -MJSON::PP -e '
use strict; use warnings;
my ($build, $src, $work, @extra) = @ARGV;
open(my $fh, "<", "$build/compile_commands.json") or die "no $build/compile_commands.json: configure first\n";
my $entries = decode_json(do { local $/; <$fh> });
my $n = 0;
for my $e (@$entries) {
    next unless index($e->{file}, "$src/") == 0 && $e->{file} =~ /\.cpp$/;
    open(my $in, "<", $e->{file}) or next;
    my $text = do { local $/; <$in> };
    next unless $text =~ /\bco_(?:await|return)\b/;
    my $cmd = $e->{command};
    $cmd =~ s/ -(?:fsanitize\S*|fno-sanitize\S*|fno-omit-frame-pointer|g|O\d)(?= )//g;
    ++$n;
    $cmd =~ s/ -o \S+/ -o $work\/$n.o/;
    print "cd \Q$e->{directory}\E && $cmd -O2 -DNDEBUG -DQT_NO_DEBUG -fchecking @extra\0";
}' "$build" "$(cd "$(dirname "$0")/.." && pwd)/src" "$work" "$@" > "$work/commands"
    [ -s "$work/commands" ] || { echo "no coroutine sources in $build/compile_commands.json" >&2; return 2; }
    # A compiler run stops at the first broken function of its file.
    if xargs -0 -n 1 -P "${BRISOLT_JOBS:-$(nproc)}" bash -c 'out=$(eval "$0" 2>&1) && exit 0; printf "%s\n" "$out"; exit 1' \
        < "$work/commands" > "$work/found"; then
        echo "no broken coroutine code"
    else
        grep -B1 -A2 "does not dominate" "$work/found" || cat "$work/found"
        return 1
    fi
}

if [ "${1:-}" = --codegen ]; then
    [ $# -ge 2 ] || { echo "usage: $0 --codegen <build dir> [options]" >&2; exit 2; }
    shift
    codegen "$@"
    exit
fi
if [ "${1:-}" = --self-test ]; then
    scan --self-test "$2"
    exit
fi
[ $# -gt 0 ] || { echo "usage: $0 <file or folder>... | --self-test <file> | --codegen <build dir> [options]" >&2; exit 2; }
mapfile -d '' files < <(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no sources under $*" >&2; exit 2; }
scan "${files[@]}"
