#!/bin/sh
# head, tail, wc and sort side by side with GNU coreutils (LC_ALL=C) and BusyBox.
# Needs QX (the qorvex binary) and BENCH_DIR (scratch space, about 500 MiB free).
set -e
. "$(dirname "$0")/lib.sh"
dir="$BENCH_DIR/textfilters"
mkdir -p "$dir/tmp"
text="$dir/text256"
lines="$dir/random20"
numbers="$dir/numbers20"
csv="$dir/csv20"
repeats="$dir/repeats20"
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

# 20 MB each: numbers (integers, decimals, some indented) for -n; comma-separated records
# with few distinct second fields for -k2,2 -t,; lines from a pool of 100000 for -u.
[ -f "$numbers" ] && [ -f "$csv" ] && [ -f "$repeats" ] || python3 - "$numbers" "$csv" "$repeats" <<'EOF'
import random, sys
rng = random.Random(11)
def write(path, make):
    parts, size = [], 0
    while size < 20_000_000:
        line = make() + "\n"
        parts.append(line)
        size += len(line)
    open(path, "w").write("".join(parts))
def number():
    r = rng.random()
    if r < 0.6:
        return str(rng.randint(-10**9, 10**9))
    if r < 0.9:
        return "%d.%d" % (rng.randint(-99999, 99999), rng.randint(0, 9999))
    return " " * rng.randint(1, 3) + str(rng.randint(0, 1000))
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 10))) for _ in range(3000)]
pool = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(4, 40))) for _ in range(100000)]
write(sys.argv[1], number)
write(sys.argv[2], lambda: "%s,%s,%d,%s" % (rng.choice(words), rng.choice(words), rng.randint(0, 99999), rng.choice(words)))
write(sys.argv[3], lambda: rng.choice(pool))
EOF


bench_compare "head-n1000000" 10 true "$QX head -n 1000000 $text" "head -n 1000000 $text" "busybox head -n 1000000 $text"
# About a millisecond, most of it process start: many runs, or the noise decides.
bench_compare "tail-n1000" 300 true "$QX tail -n 1000 $text" "tail -n 1000 $text" "busybox tail -n 1000 $text"
# From a pipe: the whole input passes through tail.
bench_compare "tail-n1000-pipe" 20 true "sh -c 'cat $text | $QX tail -n 1000'" "sh -c 'cat $text | tail -n 1000'" "sh -c 'cat $text | busybox tail -n 1000'"
bench_compare "wc" 10 true "$QX wc $text" "wc $text" "busybox wc $text"
bench_compare "wc-l" 10 true "$QX wc -l $text" "wc -l $text" "busybox wc -l $text"
# A count of bytes alone takes a regular file's size (BusyBox reads every byte).
bench_compare "wc-c" 20 true "$QX wc -c $text" "wc -c $text" "busybox wc -c $text" "toybox wc -c $text"
bench_compare "wc-m-C" 20 true "$QX wc -m $text" "wc -m $text" "busybox wc -m $text" "toybox wc -m $text"
bench_compare "sort-S1G" 10 true "$QX sort -S 1G $lines" "sort --parallel=1 -S 1G $lines" "busybox sort $lines"
bench_compare "sort" 10 true "$QX sort $lines" "sort --parallel=1 $lines" "busybox sort $lines"
# GNU's letters on sort, against GNU sort on one thread (BusyBox sort has them too).
bench_compare "sort-n" 10 true "$QX sort -n $numbers" "sort --parallel=1 -n $numbers" "busybox sort -n $numbers"
bench_compare "sort-k2,2-t," 10 true "$QX sort -k2,2 -t, $csv" "sort --parallel=1 -k2,2 -t, $csv" "busybox sort -k2,2 -t, $csv"
bench_compare "sort-u" 10 true "$QX sort -u $repeats" "sort --parallel=1 -u $repeats" "busybox sort -u $repeats"
# 100 MB of lines from the same kind of pool: -u at small, middle and large budgets.
repeats100="$dir/repeats100"
[ -f "$repeats100" ] || python3 - "$repeats100" <<'EOF'
import random, sys
rng = random.Random(11)
pool = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(4, 40))) for _ in range(100000)]
parts, size = [], 0
while size < 100_000_000:
    line = rng.choice(pool) + "\n"
    parts.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(parts))
EOF
for size in 1M 100M 1G; do
  bench_compare "sort-u-S$size" 5 true "$QX sort -u -S $size $repeats100" "sort --parallel=1 -u -S $size $repeats100" "busybox sort -u $repeats100"
done
