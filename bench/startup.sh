#!/bin/sh
# Process start-up: what scripts that call many small commands pay per call.
set -e
command -v hyperfine >/dev/null || { echo "hyperfine missing (tools/deps.sh bench)"; exit 0; }
hyperfine -N --warmup 50 --runs 2000 \
  "$QX true" "/usr/bin/true" "busybox true" 2>/dev/null | grep -E 'Time|±|faster|true' || true
