#!/bin/sh
# stat -c and --printf, touch -d and -r, ln -sf into a directory, each over 1000 files in one
# command: qorvex against GNU and BusyBox.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/extfiles
rm -rf "$B"
mkdir -p "$B/files" "$B/links"
trap 'rm -rf "$B"' EXIT

(cd "$B/files" && seq -f "f%g" 1 1000 | xargs touch)
touch "$B/ref"
files=$(seq -f "$B/files/f%g" 1 1000 | tr '\n' ' ')

bench_compare stat-c-1000 10 true "$QX stat -c '%n %s %a %U %y' $files" "stat -c '%n %s %a %U %y' $files" \
  "busybox stat -c '%n %s %a %U %y' $files"
bench_compare stat-printf-1000 10 true "$QX stat --printf '%n\t%i\n' $files" "stat --printf '%n\t%i\n' $files"
bench_compare touch-d-1000 10 true "$QX touch -d '2024-01-02 03:04:05' $files" \
  "touch -d '2024-01-02 03:04:05' $files" "busybox touch -d '2024-01-02 03:04:05' $files"
bench_compare touch-r-1000 10 true "$QX touch -r $B/ref $files" "touch -r $B/ref $files" \
  "busybox touch -r $B/ref $files"
bench_compare ln-sf-1000 10 true "$QX ln -sf $files $B/links" "ln -sf $files $B/links" \
  "busybox ln -sf $files $B/links"
