#!/bin/sh
# cpio2 cat of one entry of a 256 MiB archive: a 3-byte entry after the large one, and the
# large one itself into a pipe. BusyBox cpio -i --to-stdout is the peer; GNU coreutils has no
# cpio, and toybox's cpio can neither pick one entry nor write it to standard output.
set -e
. "$(dirname "$0")/lib.sh"
dir="$BENCH_DIR/cpio2"
mkdir -p "$dir"
arch="$dir/arch.cpio"
if [ ! -f "$arch" ]; then
  (cd "$dir" && head -c $((256 * 1024 * 1024)) /dev/urandom >big && printf abc >small &&
    printf 'big\nsmall\n' | busybox cpio -o -H newc >"$arch.tmp" 2>/dev/null && rm big small &&
    mv "$arch.tmp" "$arch")
fi
bench_compare cpio2-cat-small 30 true "$QX cpio2 cat $arch small" "" \
  "busybox cpio -i --to-stdout -F $arch small"
bench_compare cpio2-cat-big-pipe 10 true "sh -c '$QX cpio2 cat $arch big | cat >/dev/null'" "" \
  "sh -c 'busybox cpio -i --to-stdout -F $arch big | cat >/dev/null'"
rm -f "$arch"
