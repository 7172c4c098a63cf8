#!/bin/sh
# dd, cmp, hd, seq and tee side by side with GNU coreutils (LC_ALL=C) and BusyBox.
# Needs QX (the qorvex binary) and BENCH_DIR (scratch space, about 2.5 GiB free).
# The big inputs are removed at the end; the results table is kept in BENCH_DIR.
set -e
. "$(dirname "$0")/lib.sh"
dir="$BENCH_DIR/bytetools"
mkdir -p "$dir"
big="$dir/big.bin"
twin="$dir/twin.bin"
mid="$dir/mid.bin"
out="$dir/out.bin"

# Random bytes, so hexdump cannot fold repeated lines and cmp meets the odd newline.
[ -f "$big" ] || head -c $((512 * 1024 * 1024)) /dev/urandom >"$big"
[ -f "$twin" ] || cp "$big" "$twin"
[ -f "$mid" ] || head -c $((32 * 1024 * 1024)) "$big" >"$mid"
cp "$big" "$out" # dd writes over it without truncating, so every dd gets notrunc

# Runs that write start after a sync, so no run pays for the write-back of the one before.

bench_compare dd 10 sync "$QX dd if=$big of=$out bs=1M" \
  "dd if=$big of=$out bs=1M conv=notrunc status=none" \
  "busybox dd if=$big of=$out bs=1M conv=notrunc"
bench_compare cmp 10 true "$QX cmp $big $twin" "cmp $big $twin" "busybox cmp $big $twin"
# hd is measured against util-linux hexdump -C, which prints the same dump.
bench_compare hd 10 true "sh -c '$QX hd $mid >/dev/null'" "sh -c 'hexdump -C $mid >/dev/null'" \
  "sh -c 'busybox hexdump -C $mid >/dev/null'"
bench_compare seq 10 true "sh -c '$QX seq 1 10000000 >/dev/null'" "sh -c 'seq 1 10000000 >/dev/null'" \
  "sh -c 'busybox seq 1 10000000 >/dev/null'"
bench_compare tee 10 sync "sh -c '$QX tee $out <$big >/dev/null'" "sh -c 'tee $out <$big >/dev/null'" \
  "sh -c 'busybox tee $out <$big >/dev/null'"

rm -f "$big" "$twin" "$mid" "$out"
