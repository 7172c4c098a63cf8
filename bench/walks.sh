#!/bin/sh
# Tree walks where their cost shows: a directory chain 1600 deep (cp -r, rm -r, ls -R) and a
# move of 2000 files into one directory, against GNU and BusyBox.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/walks
rm -rf "$B"
mkdir -p "$B"
trap 'rm -rf "$B"' EXIT

# A chain of 1600 directories "d" (its path is longer than PATH_MAX).
bench_chain "$B/chain" 1600
bench_compare cp-r-chain1600 5 "rm -rf $B/chain.copy" \
  "$QX cp -r $B/chain $B/chain.copy" "cp -r $B/chain $B/chain.copy" "busybox cp -r $B/chain $B/chain.copy"
bench_compare ls-R-chain1600 5 true "$QX ls -R $B/chain" "ls -R $B/chain" "busybox ls -R $B/chain"
bench_compare rm-r-chain1600 5 "cp -r $B/chain $B/chain.rm" \
  "$QX rm -r $B/chain.rm" "rm -r $B/chain.rm" "busybox rm -r $B/chain.rm"

mkdir "$B/src" "$B/dst"
seq -f "$B/src/f%04g" 1 2000 | xargs touch
list=$(seq -f "$B/src/f%04g" 1 2000 | tr '\n' ' ')
back="mkdir -p $B/src && find $B/dst -type f -exec mv -t $B/src {} +"
bench_compare mv-2000-into-dir 10 "$back" "$QX mv $list $B/dst" "mv $list $B/dst" "busybox mv $list $B/dst"
