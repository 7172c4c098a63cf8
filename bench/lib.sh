# Shared by the benchmark scripts: source it, then call bench_compare once per case.
#
# bench_compare NAME RUNS PREPARE QORVEX-CMD GNU-CMD [BUSYBOX-CMD]
#   Times the commands with hyperfine in two rounds, the second in the opposite order, and
#   prints each tool's mean of its two medians and the ratio peer/qorvex (above 1: qorvex is
#   faster). PREPARE runs before every timing run ("true" for nothing; "sync" for writers).
#   Commands run without a shell when they can, so start-up is not drowned in shell noise.
#   BusyBox is left out when it is not installed.
: "${QX:?path of qorvex}" "${BENCH_DIR:?scratch directory}"
command -v hyperfine >/dev/null || { echo "hyperfine missing (tools/deps.sh bench)"; exit 0; }
export LC_ALL=C
bench_busybox=$(command -v busybox || true)

bench_round() { # JSON RUNS PREPARE CMD...
  bench_json=$1 bench_runs=$2 bench_prepare=$3; shift 3
  hyperfine -N --warmup 2 --runs "$bench_runs" --prepare "$bench_prepare" --export-json "$bench_json" "$@" >/dev/null 2>&1 ||
    hyperfine --warmup 2 --runs "$bench_runs" --prepare "$bench_prepare" --export-json "$bench_json" "$@" >/dev/null
}

bench_compare() {
  bench_name=$1 bench_n=$2 bench_prep=$3 bench_q=$4 bench_g=$5 bench_b=${6:-}
  [ -n "$bench_busybox" ] || bench_b=""
  bench_out="$BENCH_DIR/results/$bench_name"
  mkdir -p "$BENCH_DIR/results"
  if [ -n "$bench_b" ]; then
    bench_round "$bench_out.1.json" "$bench_n" "$bench_prep" "$bench_q" "$bench_g" "$bench_b"
    bench_round "$bench_out.2.json" "$bench_n" "$bench_prep" "$bench_b" "$bench_g" "$bench_q"
  else
    bench_round "$bench_out.1.json" "$bench_n" "$bench_prep" "$bench_q" "$bench_g"
    bench_round "$bench_out.2.json" "$bench_n" "$bench_prep" "$bench_g" "$bench_q"
  fi
  python3 - "$bench_name" "$bench_out.1.json" "$bench_out.2.json" <<'PY'
import json, sys
name, first, second = sys.argv[1], sys.argv[2], sys.argv[3]
a = [r["median"] for r in json.load(open(first))["results"]]
b = [r["median"] for r in json.load(open(second))["results"]][::-1]
t = [(x + y) / 2 for x, y in zip(a, b)]
line = f"{name:<16} qorvex {t[0]*1000:9.2f} ms"
for label, peer in zip(["GNU", "BusyBox"], t[1:]):
    line += f"   {label} {peer*1000:9.2f} ms (x{peer/t[0]:.2f})"
print(line)
# Against the fastest peer: the figure run.sh ranks at the end.
import os
with open(os.path.join(os.environ["BENCH_DIR"], "results", "ratios"), "a") as f:
    f.write(f"{min(t[1:])/t[0]:.3f} {name}\n")
PY
}

# bench_chain DIR DEPTH: a chain of DEPTH directories "d" under DIR, made step by step by
# descriptor (its path may be longer than PATH_MAX).
bench_chain() {
  python3 - "$1" "$2" <<'PY'
import os, sys
os.mkdir(sys.argv[1])
fd = os.open(sys.argv[1], os.O_RDONLY)
for _ in range(int(sys.argv[2])):
    os.mkdir("d", dir_fd=fd)
    nfd = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = nfd
os.close(fd)
PY
}
