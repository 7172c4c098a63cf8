# Shared by the benchmark scripts: source it, then call bench_compare once per case.
#
# bench_compare NAME RUNS PREPARE QORVEX-CMD GNU-CMD [BUSYBOX-CMD [TOYBOX-CMD]]
#   Times the commands with hyperfine in two rounds, the second in the opposite order, and
#   prints each tool's mean of its two medians and the ratio peer/qorvex (above 1: qorvex is
#   faster). PREPARE runs before every timing run ("true" for nothing; "sync" for writers).
#   Commands run without a shell when they can, so start-up is not drowned in shell noise.
#   An empty peer command, or a peer that is not installed, is left out and shown as "-".
#   Every row is also kept in BENCH_DIR/results/rows (name, then the four times in ms).
: "${QX:?path of qorvex}" "${BENCH_DIR:?scratch directory}"
command -v hyperfine >/dev/null || { echo "hyperfine missing (tools/deps.sh bench)"; exit 0; }
export LC_ALL=C
bench_busybox=$(command -v busybox || true)
# Only GNU coreutils and BusyBox are run as peers; the toybox column stays empty.
bench_toybox=""

bench_round() { # JSON RUNS PREPARE CMD...
  bench_json=$1 bench_runs=$2 bench_prepare=$3; shift 3
  hyperfine -N --warmup 2 --runs "$bench_runs" --prepare "$bench_prepare" --export-json "$bench_json" "$@" >/dev/null 2>&1 ||
    hyperfine --warmup 2 --runs "$bench_runs" --prepare "$bench_prepare" --export-json "$bench_json" "$@" >/dev/null
}

bench_compare() {
  bench_name=$1 bench_n=$2 bench_prep=$3 bench_q=$4 bench_g=$5 bench_b=${6:-} bench_t=${7:-}
  [ -n "$bench_busybox" ] || bench_b=""
  [ -n "$bench_toybox" ] || bench_t=""
  bench_out="$BENCH_DIR/results/$bench_name"
  mkdir -p "$BENCH_DIR/results"
  bench_peers=""
  set -- "$bench_q"
  [ -z "$bench_g" ] || { set -- "$@" "$bench_g"; bench_peers="$bench_peers GNU"; }
  [ -z "$bench_b" ] || { set -- "$@" "$bench_b"; bench_peers="$bench_peers BusyBox"; }
  [ -z "$bench_t" ] || { set -- "$@" "$bench_t"; bench_peers="$bench_peers toybox"; }
  bench_round "$bench_out.1.json" "$bench_n" "$bench_prep" "$@"
  bench_1=$1 bench_2=${2:-} bench_3=${3:-} bench_4=${4:-}
  case $# in
  2) set -- "$bench_2" "$bench_1" ;;
  3) set -- "$bench_3" "$bench_2" "$bench_1" ;;
  4) set -- "$bench_4" "$bench_3" "$bench_2" "$bench_1" ;;
  esac
  bench_round "$bench_out.2.json" "$bench_n" "$bench_prep" "$@"
  python3 - "$bench_name" "$bench_out.1.json" "$bench_out.2.json" $bench_peers <<'PY'
import json, os, sys
name, first, second, peers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
a = [r["median"] for r in json.load(open(first))["results"]]
b = [r["median"] for r in json.load(open(second))["results"]][::-1]
t = [(x + y) / 2 for x, y in zip(a, b)]
times = dict(zip(peers, t[1:]))
line = f"{name:<20} qorvex {t[0]*1000:9.2f} ms"
for label in ["GNU", "BusyBox", "toybox"]:
    if label in times:
        line += f"   {label} {times[label]*1000:9.2f} ms (x{times[label]/t[0]:.2f})"
    else:
        line += f"   {label} {'-':>9}"
print(line)
results = os.path.join(os.environ["BENCH_DIR"], "results")
with open(os.path.join(results, "rows"), "a") as f:
    cells = [f"{t[0]*1000:.3f}"] + [f"{times[p]*1000:.3f}" if p in times else "-" for p in ["GNU", "BusyBox", "toybox"]]
    f.write("\t".join([name] + cells) + "\n")
# Against the fastest peer: the figure run.sh ranks at the end.
if times:
    with open(os.path.join(results, "ratios"), "a") as f:
        f.write(f"{min(times.values())/t[0]:.3f} {name}\n")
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
