#!/bin/sh
# ls: a long listing of one directory of 20000 entries, and -R over a tree of 20000 files,
# against GNU ls (LC_ALL=C), BusyBox ls and toybox ls, side by side in one run.
set -e
. "$(dirname "$0")/lib.sh"
flat="$BENCH_DIR/ls-flat"
tree="$BENCH_DIR/ls-tree"
# Inputs are kept between runs; any that are not whole are made again.
[ "$(ls -A "$flat" 2>/dev/null | wc -l)" = 20000 ] || rm -rf "$flat"
[ "$(find "$tree" -type f 2>/dev/null | wc -l)" = 20000 ] || rm -rf "$tree"
if [ ! -d "$flat" ]; then
  rm -rf "$flat.tmp"
  mkdir -p "$flat.tmp"
  seq -f "$flat.tmp/file%05g" 0 19999 | xargs touch
  mv "$flat.tmp" "$flat"
fi
if [ ! -d "$tree" ]; then
  rm -rf "$tree.tmp"
  # 20 × 20 directories of 50 files each.
  for a in $(seq 1 20); do
    for b in $(seq 1 20); do
      mkdir -p "$tree.tmp/d$a/e$b"
      seq -f "$tree.tmp/d$a/e$b/f%02g" 1 50 | xargs touch
    done
  done
  mv "$tree.tmp" "$tree"
fi
bench_compare "ls-l-20000" 30 true "$QX ls -l $flat" "ls -l $flat" "busybox ls -l $flat" "toybox ls -l $flat"
bench_compare "ls-R-20000" 30 true "$QX ls -R $tree" "ls -R $tree" "busybox ls -R $tree" "toybox ls -R $tree"
