#!/bin/sh
# Sets a .deb's Installed-Size to what its files take, counted as dpkg-gencontrol counts:
# each file and symbolic link by its own size in KiB rounded up (a hard-linked file once),
# anything else 1. cpack counts each link at the size of the file it leads to.
# Usage: tools/deb_installed_size.sh DEB
set -e
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/root"
size=$(cd "$work/root" && find . -path ./DEBIAN -prune -o ! -path . -printf '%y %s %n %D:%i\n' |
  awk '$1 == "f" || $1 == "l" { if ($3 > 1 && seen[$4]++) next; kib += int(($2 + 1023) / 1024); next }
       { kib += 1 } END { print kib + 0 }')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/root/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/root" "$deb" >/dev/null
