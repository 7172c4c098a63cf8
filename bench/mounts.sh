#!/bin/sh
# df and df -a on this machine's mount table, and umount -R of a tree of 200 nested tmpfs
# mounts: qorvex against GNU (coreutils df, util-linux umount) and BusyBox on the same table.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/mounts
mkdir -p "$B"

bench_compare df 200 true "$QX df" "df" "busybox df" "toybox df"
bench_compare df-a 200 true "$QX df -a" "df -a" "busybox df -a"

if [ "$(id -u)" != 0 ]; then
  echo "umount-R-200     skipped (needs root)"
  exit 0
fi
# Whatever a run leaves mounted goes again, also when the script is stopped.
trap 'umount -R -l "$B/t" 2>/dev/null || true; rm -rf "$B"' EXIT
# One tmpfs with ten chains of nested tmpfs inside, 200 mounts in all.
cat >"$B/mk.sh" <<MK
set -e
mkdir -p "$B/t"
mount -t tmpfs tmpfs "$B/t"
n=1 c=0
while [ \$n -lt 200 ]; do
  p="$B/t/c\$c"
  i=0
  while [ \$i -lt 20 ] && [ \$n -lt 200 ]; do
    mkdir "\$p" && mount -t tmpfs tmpfs "\$p"
    p="\$p/n" i=\$((i + 1)) n=\$((n + 1))
  done
  c=\$((c + 1))
done
MK
# BusyBox's umount has no -R.
bench_compare umount-R-200 10 "sh $B/mk.sh" "$QX umount -R $B/t" "umount -R $B/t"
