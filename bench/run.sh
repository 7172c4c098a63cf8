#!/bin/sh
# Runs every benchmark script in bench/ against BUILD/qorvex; each prints its own ratios.
# Inputs are generated under BENCH_DIR (default /tmp/qorvex-bench) and kept for reruns.
set -e
build=${1:-build}
export QX="$(cd "$build" && pwd)/qorvex"
export BUILD_DIR="$(cd "$build" && pwd)"
export BENCH_DIR=${BENCH_DIR:-/tmp/qorvex-bench}
mkdir -p "$BENCH_DIR/results"
: >"$BENCH_DIR/results/ratios"
: >"$BENCH_DIR/results/rows"
here=$(dirname "$0")
for script in "$here"/*.sh; do
  case "$(basename "$script")" in run.sh | lib.sh) continue ;; esac
  echo "== $(basename "$script" .sh)"
  sh "$script"
done
if [ -s "$BENCH_DIR/results/ratios" ]; then
  echo "== worst rows (fastest peer time / qorvex time; below 1: qorvex is slower)"
  sort -n "$BENCH_DIR/results/ratios" | head -5
fi
for micro in "$BUILD_DIR"/*_bench; do
  [ -x "$micro" ] || continue
  echo "== $(basename "$micro")"
  "$micro"
done
