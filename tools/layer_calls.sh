#!/bin/sh
# Fails when a layer calls into a layer above it. Includes cannot point up (each layer sees
# only its own and lower layers' headers), but a hand-written declaration could, and the
# static archives would hide it wherever the callee's object is pulled in anyway.
# Usage: tools/layer_calls.sh NM STAMP LIBRARY... (lowest layer first)
set -e
export LC_ALL=C
nm=$1; stamp=$2; shift 2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
n=0
for lib in "$@"; do
  n=$((n + 1))
  "$nm" -g --defined-only "$lib" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u >"$work/def$n"
  "$nm" -u "$lib" 2>/dev/null | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u >"$work/use$n"
done
status=0; i=0
for lib in "$@"; do
  i=$((i + 1)); j=$i
  : >"$work/above"
  while [ $j -lt $n ]; do j=$((j + 1)); cat "$work/def$j" >>"$work/above"; done
  sort -u -o "$work/above" "$work/above"
  for sym in $(comm -12 "$work/use$i" "$work/above"); do
    echo "$(basename "$lib") calls up into a higher layer: $sym" >&2
    status=1
  done
done
[ $status -eq 0 ] && touch "$stamp"
exit $status
