#!/bin/sh
# dd, cmp, hd, seq and tee side by side with GNU coreutils (LC_ALL=C) and BusyBox.
# Needs QX (the qorvex binary) and BENCH_DIR (scratch space, about 2.5 GiB free).
# The big inputs are removed at the end; the results table is kept in BENCH_DIR.
set -e
: "${QX:?path of qorvex}" "${BENCH_DIR:?scratch directory}"
export LC_ALL=C
dir="$BENCH_DIR/bytetools"
mkdir -p "$dir"
big="$dir/big.bin"
twin="$dir/twin.bin"
mid="$dir/mid.bin"
out="$dir/out.bin"

# Random bytes, so hexdump cannot fold repeated lines and cmp meets the odd newline.
[ -f "$big" ] || head -c $((512 * 1024 * 1024)) /dev/urandom >"$big"
[ -f "$twin" ] || cp "$big" "$twin"
[ -f "$mid" ] || head -c $((32 * 1024 * 1024)) "$big" >"$mid"
cp "$big" "$out" # dd writes over it without truncating, so every dd gets notrunc

bb=$(command -v busybox || true)
# Runs that write start after a sync, so no run pays for the write-back of the one before.
run() { # NAME PREPARE QORVEX-CMD GNU-CMD BUSYBOX-CMD
  name=$1 prepare=$2
  set -- "$3" "$4" ${bb:+"$5"}
  hyperfine -N --warmup 2 --runs 10 --prepare "$prepare" --export-json "$dir/$name.json" \
    "$@" >/dev/null
  # Ratio of each peer's mean to qorvex's: above 1 means qorvex is faster.
  python3 - "$dir/$name.json" "$name" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
q = r[0]["mean"]
line = f"{sys.argv[2]:<6} qorvex {q*1000:8.1f} ms"
for peer, label in zip(r[1:], ["gnu", "busybox"]):
    line += f"   {label} {peer['mean']*1000:8.1f} ms (x{peer['mean']/q:.2f})"
print(line)
EOF
}

run dd sync "$QX dd if=$big of=$out bs=1M" \
  "dd if=$big of=$out bs=1M conv=notrunc status=none" \
  "busybox dd if=$big of=$out bs=1M conv=notrunc"
run cmp true "$QX cmp $big $twin" "cmp $big $twin" "busybox cmp $big $twin"
# hd is measured against util-linux hexdump -C, which prints the same dump.
run hd true "sh -c '$QX hd $mid >/dev/null'" "sh -c 'hexdump -C $mid >/dev/null'" \
  "sh -c 'busybox hexdump -C $mid >/dev/null'"
run seq true "sh -c '$QX seq 1 10000000 >/dev/null'" "sh -c 'seq 1 10000000 >/dev/null'" \
  "sh -c 'busybox seq 1 10000000 >/dev/null'"
run tee sync "sh -c '$QX tee $out <$big >/dev/null'" "sh -c 'tee $out <$big >/dev/null'" \
  "sh -c 'busybox tee $out <$big >/dev/null'"

rm -f "$big" "$twin" "$mid" "$out"
