#!/bin/sh
# Starting programs: env and time (start-up plus one exec or spawn), which of 20 names, and
# the CPU that watch and sleep use while they wait.
set -e
. "$(dirname "$0")/lib.sh"
names="sh ls cat cp mv rm env true false echo sed awk grep sort head tail find xargs tar ln"
bench_compare env-true 500 true "$QX env true" "/usr/bin/env true" "busybox env true"
bench_compare env-i-true 500 true "$QX env -i A=1 /usr/bin/true" "/usr/bin/env -i A=1 /usr/bin/true" "busybox env -i A=1 /usr/bin/true"
bench_compare time-true 500 true "$QX time true" "/usr/bin/time -p true" "busybox time true"
# /usr/bin/which is the debianutils script (GNU which is not installed).
bench_compare which-20 500 true "$QX which $names" "/usr/bin/which $names" "busybox which $names"

# CPU time (user + system) of a waiting command over about a second.
python3 - "$QX" <<'PY'
import os, resource, subprocess, sys
qx = sys.argv[1]
def cpu(cmd, seconds=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        p.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
for label, cmd, t in [
    ("sleep-1s qorvex", [qx, "sleep", "1"], None),
    ("sleep-1s GNU", ["/usr/bin/sleep", "1"], None),
    ("sleep-1s BusyBox", ["busybox", "sleep", "1"], None),
    # One run of true, then the pause: what shows beyond the start is the wait.
    ("watch-1.2s qorvex", [qx, "watch", "-t", "-x", "-n", "60", "/usr/bin/true"], 1.2),
    ("time-true qorvex", [qx, "time", "/usr/bin/true"], None),
]:
    print(f"{label:<20} {cpu(cmd, t) * 1000:7.2f} ms CPU")
PY
