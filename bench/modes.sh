#!/bin/sh
# chmod -R and chown -R of a tree of many files, mkdir -p of a deep path, mktemp: qorvex
# against GNU, BusyBox and (chmod, chown) toybox on the same inputs.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/modes
rm -rf "$B"
mkdir -p "$B/mt"
trap 'rm -rf "$B"' EXIT

# 20000 empty files in 200 directories.
mkdir "$B/tree"
d=0
while [ $d -lt 200 ]; do
  mkdir "$B/tree/d$d"
  (cd "$B/tree/d$d" && seq 0 99 | sed 's/^/f/' | xargs touch)
  d=$((d + 1))
done
# A path of 200 levels.
deep=$B/deep
i=0
while [ $i -lt 200 ]; do
  deep=$deep/l$i
  i=$((i + 1))
done

bench_compare chmod-R-700 15 "chmod -R 644 $B/tree" \
  "$QX chmod -R 700 $B/tree" "chmod -R 700 $B/tree" "busybox chmod -R 700 $B/tree" "toybox chmod -R 700 $B/tree"
bench_compare chmod-R-go-w 15 "chmod -R a+w $B/tree" \
  "$QX chmod -R go-w $B/tree" "chmod -R go-w $B/tree" "busybox chmod -R go-w $B/tree" "toybox chmod -R go-w $B/tree"
bench_compare chown-R 15 "chown -R 65534:65534 $B/tree" \
  "$QX chown -R 0:0 $B/tree" "chown -R 0:0 $B/tree" "busybox chown -R 0:0 $B/tree" "toybox chown -R 0:0 $B/tree"
bench_compare mkdir-p-200 30 "rm -rf $B/deep" \
  "$QX mkdir -p $deep" "mkdir -p $deep" "busybox mkdir -p $deep"
bench_compare mktemp 200 "true" \
  "$QX mktemp $B/mt/tmp.XXXXXXXXXX" "mktemp $B/mt/tmp.XXXXXXXXXX" "busybox mktemp $B/mt/tmp.XXXXXXXXXX"
