#!/bin/sh
# Process start-up: what scripts that call many small commands pay per call.
set -e
. "$(dirname "$0")/lib.sh"
bench_compare startup 1000 true "$QX true" "/usr/bin/true" "busybox true"
bench_compare startup-echo 1000 true "$QX echo x" "/usr/bin/echo x" "busybox echo x"
