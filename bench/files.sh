#!/bin/sh
# tree of 20000 files in 200 directories, stat of 1000 files, touch of 1000 new and of 5000
# existing files in one command each: qorvex against GNU and BusyBox.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/files
rm -rf "$B"
mkdir -p "$B/tree" "$B/stat" "$B/touch"
trap 'rm -rf "$B"' EXIT

d=0
while [ $d -lt 200 ]; do
  mkdir "$B/tree/d$d"
  (cd "$B/tree/d$d" && seq -f "f%g" 0 99 | xargs touch)
  d=$((d + 1))
done
(cd "$B/stat" && seq -f "f%g" 1 1000 | xargs touch)
stats=$(seq -f "$B/stat/f%g" 1 1000 | tr '\n' ' ')
news=$(seq -f "$B/touch/n%g" 1 1000 | tr '\n' ' ')
mkdir "$B/old"
(cd "$B/old" && seq -f "f%g" 1 5000 | xargs touch)
# Names relative to that directory: 5000 whole paths would pass the length limit of one argument.
olds=$(seq -f "f%g" 1 5000 | tr '\n' ' ')

bb_tree=""
busybox tree "$B/stat" >/dev/null 2>&1 && bb_tree="busybox tree $B/tree"
# tree has no GNU peer: BusyBox's applet where it has one.
[ -z "$bb_tree" ] || bench_compare tree-20000 10 true "$QX tree $B/tree" "" "$bb_tree"
bench_compare stat-1000 10 true "$QX stat $stats" "stat $stats" "busybox stat $stats"
bench_compare touch-1000-new 10 "rm -rf $B/touch && mkdir $B/touch" \
  "$QX touch $news" "touch $news" "busybox touch $news" "toybox touch $news"
(cd "$B/old" && bench_compare touch-5000-existing 20 true "$QX touch $olds" "touch $olds" "busybox touch $olds" "toybox touch $olds")
