#!/bin/sh
# Runs every fuzz target in BUILD for SECONDS each, seeded from fuzz/corpus/NAME. Exits 1 when
# any target crashed or a sanitizer reported anything, also a report it recovered from.
set -e
build=$1; seconds=$2
status=0
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for bin in "$build"/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$work"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "fuzzing $name for ${seconds}s"
  rc=0
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" "$work" $seeds >"$log" 2>&1 || rc=$?
  cat "$log"
  if [ "$rc" -ne 0 ] || grep -q -e 'runtime error:' -e '^SUMMARY: [A-Za-z]*Sanitizer' "$log"; then
    echo "$name: FAILED (status $rc; see $log)"
    status=1
  fi
done
exit $status
