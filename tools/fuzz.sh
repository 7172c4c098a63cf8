#!/bin/sh
# Runs every fuzz target in BUILD for SECONDS each, seeded from fuzz/corpus/NAME.
set -e
build=$1; seconds=$2
status=0
for bin in "$build"/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="$build/corpus/$name"
  mkdir -p "$work"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "fuzzing $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work" $seeds || status=1
done
exit $status
