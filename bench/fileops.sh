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
  "$QX cp $B/big $B/big.copy" "cp $B/big $B/big.copy" "busybox cp $B/big $B/big.copy" "toybox cp $B/big $B/big.copy"
rm -f "$B/big.copy"
bench_compare cp-r-tree 15 "rm -rf $B/tree.copy" \
  "$QX cp -r $B/tree $B/tree.copy" "cp -r $B/tree $B/tree.copy" "busybox cp -r $B/tree $B/tree.copy"
rm -rf "$B/tree.copy"
bench_compare cp-a-tree 15 "rm -rf $B/tree.copy" \
  "$QX cp -a $B/tree $B/tree.copy" "cp -a $B/tree $B/tree.copy" "busybox cp -a $B/tree $B/tree.copy"
rm -rf "$B/tree.copy"
bench_compare rm-r-tree 15 "cp -r $B/tree $B/tree.rm" \
  "$QX rm -r $B/tree.rm" "rm -r $B/tree.rm" "busybox rm -r $B/tree.rm"

# A tree 1000 levels deep, removed and copied by descriptor.
bench_chain "$B/deep" 1000
bench_compare rm-r-deep 10 "cp -r $B/deep $B/deep.rm" \
  "$QX rm -r $B/deep.rm" "rm -r $B/deep.rm" "busybox rm -r $B/deep.rm"
bench_compare cp-r-deep 10 "rm -rf $B/deep.copy" \
  "$QX cp -r $B/deep $B/deep.copy" "cp -r $B/deep $B/deep.copy" "busybox cp -r $B/deep $B/deep.copy"
rm -rf "$B/deep.copy"
# A move across file systems: the tree of small files onto the tmpfs of /dev/shm.
if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
  S=/dev/shm/qx-bench-mv
  bench_compare mv-tree-xfs 10 "sh -c 'rm -rf $S $B/tree.mv && cp -r $B/tree $B/tree.mv'" \
    "$QX mv $B/tree.mv $S" "mv $B/tree.mv $S" "busybox mv $B/tree.mv $S"
  rm -rf "$S" "$B/tree.mv"
fi
