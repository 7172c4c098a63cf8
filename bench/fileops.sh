#!/bin/sh
# cp of one large file, cp -r and rm -r of a tree of many small files: qorvex against GNU and
# BusyBox on the same inputs.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/fileops
rm -rf "$B"
mkdir -p "$B"
trap 'rm -rf "$B"' EXIT

# 512 MiB that no file system can store sparsely or compress away.
head -c 536870912 /dev/urandom >"$B/big"
# 20000 files of 1 KiB in 200 directories.
head -c 1024 /dev/urandom >"$B/one"
mkdir "$B/tree"
d=0
while [ $d -lt 200 ]; do
  mkdir "$B/tree/d$d"
  f=0
  while [ $f -lt 100 ]; do
    cat "$B/one" >"$B/tree/d$d/f$f"
    f=$((f + 1))
  done
  d=$((d + 1))
done
sync

bench_compare cp-512MiB 5 "rm -f $B/big.copy" \
  "$QX cp $B/big $B/big.copy" "cp $B/big $B/big.copy" "busybox cp $B/big $B/big.copy"
rm -f "$B/big.copy"
bench_compare cp-r-tree 15 "rm -rf $B/tree.copy" \
  "$QX cp -r $B/tree $B/tree.copy" "cp -r $B/tree $B/tree.copy" "busybox cp -r $B/tree $B/tree.copy"
rm -rf "$B/tree.copy"
bench_compare rm-r-tree 15 "cp -r $B/tree $B/tree.rm" \
  "$QX rm -r $B/tree.rm" "rm -r $B/tree.rm" "busybox rm -r $B/tree.rm"
