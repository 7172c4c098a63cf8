#!/bin/sh
# Process start-up: what scripts that call many small commands pay per call.
set -e
. "$(dirname "$0")/lib.sh"
bench_compare startup 1000 true "$QX true" "/usr/bin/true" "busybox true" "toybox true"
bench_compare startup-echo 1000 true "$QX echo x" "/usr/bin/echo x" "busybox echo x" "toybox echo x"
bench_compare startup-env 1000 true "$QX env" "/usr/bin/env" "busybox env" "toybox env"
bench_compare startup-df 500 true "$QX df" "/usr/bin/df" "busybox df" "toybox df"
