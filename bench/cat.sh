#!/bin/sh
# cat, cat -n and yes side by side with GNU coreutils (LC_ALL=C) and BusyBox.
# Needs QX (the qorvex binary) and BENCH_DIR (scratch space, about 1.5 GiB free).
# The big inputs are removed at the end; the results are kept in BENCH_DIR.
set -e
. "$(dirname "$0")/lib.sh"
dir="$BENCH_DIR/cat"
mkdir -p "$dir"
big="$dir/big.bin"
text="$dir/text.txt"
out="$dir/out.bin"

[ -f "$big" ] || head -c $((512 * 1024 * 1024)) /dev/urandom >"$big"
[ -f "$text" ] || seq 1 20000000 >"$text"


bench_compare cat-null 5 true "sh -c '$QX cat $big >/dev/null'" "sh -c 'cat $big >/dev/null'" "sh -c 'busybox cat $big >/dev/null'"
bench_compare cat-file 5 true "sh -c '$QX cat $big >$out'" "sh -c 'cat $big >$out'" "sh -c 'busybox cat $big >$out'"
bench_compare cat-pipe 5 true "sh -c '$QX cat $big | cat >/dev/null'" "sh -c 'cat $big | cat >/dev/null'" "sh -c 'busybox cat $big | cat >/dev/null'" "sh -c 'toybox cat $big | cat >/dev/null'"
bench_compare cat-stdin 5 true "sh -c '$QX cat <$big | cat >/dev/null'" "sh -c 'cat <$big | cat >/dev/null'" "sh -c 'busybox cat <$big | cat >/dev/null'"
bench_compare cat-n 5 true "sh -c '$QX cat -n $text >/dev/null'" "sh -c 'cat -n $text >/dev/null'" "sh -c 'busybox cat -n $text >/dev/null'"
bench_compare yes 5 true "sh -c '$QX yes | head -c 1G >/dev/null'" "sh -c 'yes | head -c 1G >/dev/null'" "sh -c 'busybox yes | head -c 1G >/dev/null'"

rm -f "$big" "$text" "$out"
