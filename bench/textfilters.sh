#!/bin/sh
# head, tail, wc and sort side by side with GNU coreutils (LC_ALL=C) and BusyBox.
# Needs QX (the qorvex binary) and BENCH_DIR (scratch space, about 400 MiB free).
set -e
: "${QX:?path of qorvex}" "${BENCH_DIR:?scratch directory}"
export LC_ALL=C
dir="$BENCH_DIR/textfilters"
mkdir -p "$dir/tmp"
text="$dir/text256"
lines="$dir/random20"
# sort's spilled runs go here (qorvex reads TEMP, GNU TMPDIR).
export TEMP="$dir/tmp" TMPDIR="$dir/tmp"

# 256 MiB of words and lines: 16 MiB of random text, repeated.
[ -f "$text" ] || python3 - "$text" <<'EOF'
import random, sys
rng = random.Random(5)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 10))) for _ in range(5000)]
parts, size = [], 0
while size < 16 << 20:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(0, 14))) + "\n"
    parts.append(line)
    size += len(line)
chunk = "".join(parts)[: 16 << 20]
with open(sys.argv[1], "w") as f:
    for _ in range(16):
        f.write(chunk)
EOF
# 20 MB of random lines of 1 to 64 letters and digits.
[ -f "$lines" ] || python3 - "$lines" <<'EOF'
import random, sys
rng = random.Random(7)
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
parts, size = [], 0
while size < 20_000_000:
    line = "".join(rng.choices(alphabet, k=rng.randint(1, 64))) + "\n"
    parts.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(parts))
EOF

bb=$(command -v busybox || true)
run() { # NAME QORVEX-CMD GNU-CMD BUSYBOX-CMD [RUNS]
  name=$1 runs=${5:-10}
  set -- "$2" "$3" ${bb:+"$4"}
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$dir/$name.json" "$@" >/dev/null 2>&1 ||
    hyperfine --warmup 2 --runs "$runs" --export-json "$dir/$name.json" "$@" >/dev/null
  # Ratio of each peer's mean to qorvex's: above 1 means qorvex is faster.
  python3 - "$dir/$name.json" "$name" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
q = r[0]["mean"]
line = f"{sys.argv[2]:<14} qorvex {q*1000:8.1f} ms"
for peer, label in zip(r[1:], ["gnu", "busybox"]):
    line += f"   {label} {peer['mean']*1000:8.1f} ms (x{peer['mean']/q:.2f})"
print(line)
EOF
}

run "head-n1000000" "$QX head -n 1000000 $text" "head -n 1000000 $text" "busybox head -n 1000000 $text"
# About a millisecond, most of it process start: many runs, or the noise decides.
run "tail-n1000" "$QX tail -n 1000 $text" "tail -n 1000 $text" "busybox tail -n 1000 $text" 300
run "wc" "$QX wc $text" "wc $text" "busybox wc $text"
run "wc-l" "$QX wc -l $text" "wc -l $text" "busybox wc -l $text"
run "sort-S1G" "$QX sort -S 1G $lines" "sort --parallel=1 -S 1G $lines" "busybox sort $lines"
run "sort" "$QX sort $lines" "sort --parallel=1 $lines" "busybox sort $lines"
