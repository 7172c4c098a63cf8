#!/bin/sh
# cat, cat -n and yes side by side with GNU coreutils (LC_ALL=C) and BusyBox.
# Needs QX (the qorvex binary) and BENCH_DIR (scratch space, about 1.5 GiB free).
# The big inputs are removed at the end; the results are kept in BENCH_DIR.
set -e
: "${QX:?path of qorvex}" "${BENCH_DIR:?scratch directory}"
export LC_ALL=C
dir="$BENCH_DIR/cat"
mkdir -p "$dir"
big="$dir/big.bin"
text="$dir/text.txt"
out="$dir/out.bin"

[ -f "$big" ] || head -c $((512 * 1024 * 1024)) /dev/urandom >"$big"
[ -f "$text" ] || seq 1 20000000 >"$text"

bb=$(command -v busybox || true)
run() { # NAME QORVEX-CMD GNU-CMD BUSYBOX-CMD
  name=$1
  set -- "$2" "$3" ${bb:+"$4"}
  hyperfine --warmup 1 --runs 5 --export-json "$dir/$name.json" "$@" >/dev/null
  # Ratio of each peer's mean to qorvex's: above 1 means qorvex is faster.
  python3 - "$dir/$name.json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
q = r[0]["mean"]
line = f"{sys.argv[2]:<10} qorvex {q*1000:8.1f} ms"
for peer, label in zip(r[1:], ["gnu", "busybox"]):
    line += f"   {label} {peer['mean']*1000:8.1f} ms (x{peer['mean']/q:.2f})"
print(line)
PY
}

run cat-null "$QX cat $big >/dev/null" "cat $big >/dev/null" "busybox cat $big >/dev/null"
run cat-file "$QX cat $big >$out" "cat $big >$out" "busybox cat $big >$out"
run cat-pipe "$QX cat $big | cat >/dev/null" "cat $big | cat >/dev/null" "busybox cat $big | cat >/dev/null"
run cat-stdin "$QX cat <$big | cat >/dev/null" "cat <$big | cat >/dev/null" "busybox cat <$big | cat >/dev/null"
run cat-n "$QX cat -n $text >/dev/null" "cat -n $text >/dev/null" "busybox cat -n $text >/dev/null"
run yes "$QX yes | head -c 1G >/dev/null" "yes | head -c 1G >/dev/null" "busybox yes | head -c 1G >/dev/null"

rm -f "$big" "$text" "$out"
