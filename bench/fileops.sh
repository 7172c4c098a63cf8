#!/bin/sh
# cp of one large file, cp -r and rm -r of a tree of many small files: qorvex against GNU and
# BusyBox on the same inputs. Prints median times and each peer's time over qorvex's.
set -e
command -v hyperfine >/dev/null || { echo "hyperfine missing (tools/deps.sh bench)"; exit 0; }
export LC_ALL=C
B=${BENCH_DIR:-/tmp/qorvex-bench}/fileops
QX=${QX:-build/qorvex}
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

# compare NAME RUNS PREPARE QX-COMMAND GNU-COMMAND BUSYBOX-COMMAND
# Each command runs in two rounds, first in that order and then in the reverse one, so that
# neither gains from the state (caches, writeback) the other left. The medians of the two rounds
# are averaged: on a shared machine a few runs that others' work slowed down move a mean a lot.
compare() {
  name=$1 runs=$2 prep=$3
  shift 3
  hyperfine -N --warmup 1 --runs "$runs" --prepare "$prep" --export-csv "$B/ab.csv" \
    "$1" "$2" "$3" >/dev/null 2>&1
  hyperfine -N --warmup 1 --runs "$runs" --prepare "$prep" --export-csv "$B/ba.csv" \
    "$3" "$2" "$1" >/dev/null 2>&1
  awk -F, -v name="$name" '
    FNR == 1 { file++ }
    FNR > 1 { mean[file == 1 ? FNR - 1 : 5 - FNR] += $4 / 2 }
    END {
      printf "%-12s qorvex %8.4f s   GNU %8.4f s (%.2fx)   BusyBox %8.4f s (%.2fx)\n", name,
        mean[1], mean[2], mean[2] / mean[1], mean[3], mean[3] / mean[1]
    }' "$B/ab.csv" "$B/ba.csv"
}

compare "cp 512MiB" 5 "rm -f $B/big.copy" \
  "$QX cp $B/big $B/big.copy" "cp $B/big $B/big.copy" "busybox cp $B/big $B/big.copy"
rm -f "$B/big.copy"
compare "cp -r tree" 15 "rm -rf $B/tree.copy" \
  "$QX cp -r $B/tree $B/tree.copy" "cp -r $B/tree $B/tree.copy" "busybox cp -r $B/tree $B/tree.copy"
rm -rf "$B/tree.copy"
compare "rm -r tree" 15 "cp -r $B/tree $B/tree.rm" \
  "$QX rm -r $B/tree.rm" "rm -r $B/tree.rm" "busybox rm -r $B/tree.rm"
echo "(times are medians; the factor is the peer's time over qorvex's: above 1 means qorvex is faster)"
