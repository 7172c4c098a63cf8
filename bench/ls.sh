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
csv="$BENCH_DIR/ls.csv"

# Mean times of qorvex, GNU and BusyBox from hyperfine's CSV, as ratios (above 1: qorvex is faster).
ratios() {
  awk -F, -v what="$1" 'NR > 1 { t[NR - 1] = $2 }
    END { printf "%s: qorvex %.1f ms, GNU %.1f ms, BusyBox %.1f ms; GNU/qorvex %.2f, BusyBox/qorvex %.2f\n",
          what, t[1] * 1000, t[2] * 1000, t[3] * 1000, t[2] / t[1], t[3] / t[1] }' "$csv"
}

hyperfine -N --warmup 3 --runs 30 --export-csv "$csv" \
  "$QX ls -l $flat" "ls -l $flat" "busybox ls -l $flat" >/dev/null
ratios "ls -l, 20000 entries"
hyperfine -N --warmup 3 --runs 30 --export-csv "$csv" \
  "$QX ls -R $tree" "ls -R $tree" "busybox ls -R $tree" >/dev/null
ratios "ls -R, 20000 files in 420 directories"
