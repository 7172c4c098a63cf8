#!/bin/sh
# su -c true as root in a pseudo-terminal: the task, the terminal hand-over and the shell's
# start, 100 calls per timed run inside one `script`, so its own start-up hardly counts.
# The system's su (util-linux) stands in the GNU column; BusyBox only when it has the applet.
set -e
. "$(dirname "$0")/lib.sh"
[ "$(id -u)" = 0 ] || { echo "su: needs root"; exit 0; }
command -v script >/dev/null || { echo "su: script(1) missing"; exit 0; }
in_pty() { # the command run 100 times in a pseudo-terminal
  echo "script -qec 'i=0; while [ \$i -lt 100 ]; do $1 || exit 1; i=\$((i+1)); done' /dev/null"
}
bb_su=""
busybox --list 2>/dev/null | grep -qx su && bb_su=$(in_pty "busybox su -c true")
bench_compare su-c-true-x100 10 true "$(in_pty "$QX su -c true")" "$(in_pty "su -c true")" "$bb_su"
