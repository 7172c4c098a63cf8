#!/bin/sh
# Peak memory of ls -l on 20000 and 200000 entries against GNU and BusyBox (GNU time's %M).
set -e
. "$(dirname "$0")/lib.sh"
[ -x /usr/bin/time ] || { echo "memory: /usr/bin/time missing (package time)"; exit 0; }
for n in 20000 200000; do
  d="$BENCH_DIR/memory-$n"
  [ "$(ls -A "$d" 2>/dev/null | wc -l)" = "$n" ] || {
    rm -rf "$d"
    mkdir -p "$d"
    seq -f "$d/file%06g" 1 "$n" | xargs touch
  }
  q=$(/usr/bin/time -f %M "$QX" ls -l "$d" 2>&1 >/dev/null | tail -1)
  g=$(/usr/bin/time -f %M ls -l "$d" 2>&1 >/dev/null | tail -1)
  b=$(/usr/bin/time -f %M busybox ls -l "$d" 2>&1 >/dev/null | tail -1)
  echo "ls-l-$n peak   qorvex $q KiB   GNU $g KiB (x$(python3 -c "print(f'{$q/$g:.2f}')") of GNU)   BusyBox $b KiB"
done
