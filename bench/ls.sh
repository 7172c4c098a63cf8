#!/bin/sh
# ls: a long listing of one directory of 20000 entries, and -R over a tree of 20000 files,
# against GNU ls (LC_ALL=C) and BusyBox ls, side by side in one run.
set -e
command -v hyperfine >/dev/null || { echo "hyperfine missing (tools/deps.sh bench)"; exit 0; }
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
export LC_ALL=C
csv="$BENCH_DIR/ls"

# One case: qorvex, GNU and BusyBox in one hyperfine run, then again in the opposite order;
# each tool's time is the mean of its two medians. Ratios above 1: qorvex is faster.
compare() {
  what=$1; shift
  hyperfine -N --warmup 3 --runs 30 --export-csv "$csv.1.csv" "$QX ls $*" "ls $*" "busybox ls $*" >/dev/null
  hyperfine -N --warmup 3 --runs 30 --export-csv "$csv.2.csv" "busybox ls $*" "ls $*" "$QX ls $*" >/dev/null
  awk -F, -v what="$what" '
    FNR == 1 { file++; next }
    { t[file, FNR - 1] = $4 }
    END {
      q = (t[1, 1] + t[2, 3]) / 2; g = (t[1, 2] + t[2, 2]) / 2; b = (t[1, 3] + t[2, 1]) / 2
      printf "%s: qorvex %.1f ms, GNU %.1f ms, BusyBox %.1f ms; GNU/qorvex %.2f, BusyBox/qorvex %.2f\n",
             what, q * 1000, g * 1000, b * 1000, g / q, b / q
    }' "$csv.1.csv" "$csv.2.csv"
}

compare "ls -l, 20000 entries" -l "$flat"
compare "ls -R, 20000 files in 420 directories" -R "$tree"
