#!/bin/sh
# test and [ on a file, uname -a, tty and stty -a, each called 1000 times from a sh loop as
# an external program: what a shell script pays per call, which is start-up almost wholly.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/hostinfo
rm -rf "$B"
mkdir -p "$B/qx" "$B/bb"
trap 'rm -rf "$B"' EXIT
F=$B/file
echo data >"$F"
# Each tool under the command's own name, as a script finds it on PATH.
for name in test [ uname tty stty; do
  ln -s "$QX" "$B/qx/$name"
  [ -z "$bench_busybox" ] || ln -s "$bench_busybox" "$B/bb/$name"
done

# loop NAME CALL: a script that makes CALL 1000 times; prints the command that runs it.
loop() {
  printf 'i=0\nwhile [ $i -lt 1000 ]; do\n  %s\n  i=$((i + 1))\ndone\n' "$2" >"$B/$1.sh"
  echo "sh $B/$1.sh"
}
# The same on a terminal of its own (script(1) gives the loop a pseudo-terminal).
on_tty() {
  echo "script -qec '$(loop "$1" "$2")' /dev/null"
}

bench_compare test-f-x1000 5 true "$(loop qt "$B/qx/test -f $F")" "$(loop gt "/usr/bin/test -f $F")" \
  "$(loop bt "$B/bb/test -f $F")"
bench_compare bracket-f-x1000 5 true "$(loop qb "$B/qx/[ -f $F ]")" "$(loop gb "/usr/bin/[ -f $F ]")" \
  "$(loop bb "$B/bb/[ -f $F ]")"
bench_compare uname-a-x1000 5 true "$(loop qu "$B/qx/uname -a >/dev/null")" \
  "$(loop gu "/usr/bin/uname -a >/dev/null")" "$(loop bu "$B/bb/uname -a >/dev/null")"
bench_compare tty-x1000 5 true "$(on_tty qy "$B/qx/tty")" "$(on_tty gy "/usr/bin/tty")" "$(on_tty by "$B/bb/tty")"
bench_compare stty-a-x1000 5 true "$(on_tty qs "$B/qx/stty -a")" "$(on_tty gs "/usr/bin/stty -a")" \
  "$(on_tty bs "$B/bb/stty -a")"
