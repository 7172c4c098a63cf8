#!/bin/sh
# The forms scripts from GNU reach for: [ WORD ] and test -t in a sh loop of 1000 calls,
# uname -o, hostname -s and -f, mkdir -m of many directories, mktemp -t and chown -R to a
# number no database names; qorvex against GNU and BusyBox on the same inputs.
set -e
. "$(dirname "$0")/lib.sh"
B=$BENCH_DIR/gnu_letters
rm -rf "$B"
mkdir -p "$B/qx" "$B/bb" "$B/mt"
trap 'rm -rf "$B"' EXIT
for name in test [ uname hostname; do
  ln -s "$QX" "$B/qx/$name"
  [ -z "$bench_busybox" ] || ln -s "$bench_busybox" "$B/bb/$name"
done

# loop NAME CALL: a script that makes CALL 1000 times; prints the command that runs it.
loop() {
  printf 'i=0\nwhile [ $i -lt 1000 ]; do\n  %s\n  i=$((i + 1))\ndone\n' "$2" >"$B/$1.sh"
  echo "sh $B/$1.sh"
}

bench_compare bracket-word-x1000 5 true "$(loop qb "$B/qx/[ word ]")" "$(loop gb "/usr/bin/[ word ]")" \
  "$(loop bb "$B/bb/[ word ]")"
bench_compare test-t-x1000 5 true "$(loop qt "$B/qx/test -t 0")" "$(loop gt "/usr/bin/test -t 0")" \
  "$(loop bt "$B/bb/test -t 0")"
bench_compare uname-o-x1000 5 true "$(loop qu "$B/qx/uname -o >/dev/null")" \
  "$(loop gu "/usr/bin/uname -o >/dev/null")" "$(loop bu "$B/bb/uname -o >/dev/null")"
bench_compare hostname-s-x1000 5 true "$(loop qs "$B/qx/hostname -s >/dev/null")" \
  "$(loop gs "/usr/bin/hostname -s >/dev/null")" "$(loop bs "$B/bb/hostname -s >/dev/null")"
# -f asks the resolver; the host's own name is in the hosts file here, so no network is used.
bench_compare hostname-f 50 true "$QX hostname -f" "/usr/bin/hostname -f" "busybox hostname -f"

dirs=$(seq 1 500 | sed "s|^|$B/m/d|" | tr '\n' ' ')
bench_compare mkdir-m-500 30 "rm -rf $B/m && mkdir $B/m" \
  "$QX mkdir -m 700 $dirs" "mkdir -m 700 $dirs" "busybox mkdir -m 700 $dirs"
bench_compare mktemp-t 200 true \
  "env TMPDIR=$B/mt $QX mktemp -t tmp.XXXXXXXXXX" "env TMPDIR=$B/mt mktemp -t tmp.XXXXXXXXXX" \
  "env TMPDIR=$B/mt busybox mktemp -t tmp.XXXXXXXXXX"

# 5000 files in 50 directories, given to an id no database names.
mkdir "$B/tree"
d=0
while [ $d -lt 50 ]; do
  mkdir "$B/tree/d$d"
  (cd "$B/tree/d$d" && seq 0 99 | sed 's/^/f/' | xargs touch)
  d=$((d + 1))
done
bench_compare chown-R-number 15 "chown -R 0:0 $B/tree" \
  "$QX chown -R 54321:54321 $B/tree" "chown -R 54321:54321 $B/tree" "busybox chown -R 54321:54321 $B/tree"
