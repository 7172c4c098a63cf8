#!/bin/sh
# Peak memory (GNU time's %M) of ls -l on 20000 and 200000 entries and of tree on the 200000,
# against GNU (tree from its own package), BusyBox (tree where it has the applet) and toybox (ls
# only; it has no tree).
set -e
. "$(dirname "$0")/lib.sh"
[ -x /usr/bin/time ] || { echo "memory: /usr/bin/time missing (package time)"; exit 0; }
peak() { # KiB at the peak of CMD..., or "-" when the tool is missing
  command -v "$1" >/dev/null 2>&1 || { echo -; return; }
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
row() { # NAME QORVEX-KIB GNU-KIB BUSYBOX-KIB TOYBOX-KIB
  python3 - "$@" <<'PY'
import sys
name, q, peers = sys.argv[1], sys.argv[2], dict(zip(["GNU", "BusyBox", "toybox"], sys.argv[3:]))
line = f"{name + ' peak':<20} qorvex {q:>7} KiB"
for label, kib in peers.items():
    line += f"   {label} {kib:>7} KiB (qorvex x{int(q) / int(kib):.2f})" if kib != "-" else f"   {label} {'-':>7}"
print(line)
PY
}
for n in 20000 200000; do
  d="$BENCH_DIR/memory-$n"
  [ "$(ls -A "$d" 2>/dev/null | wc -l)" = "$n" ] || {
    rm -rf "$d"
    mkdir -p "$d"
    seq -f "$d/file%06g" 1 "$n" | xargs touch
  }
  row "ls-l-$n" "$(peak "$QX" ls -l "$d")" "$(peak ls -l "$d")" "$(peak busybox ls -l "$d")" -
done
bb_tree=-
! busybox tree "$d" >/dev/null 2>&1 || bb_tree=$(peak busybox tree "$d") # an applet not every BusyBox has
row "tree-200000" "$(peak "$QX" tree "$d")" - "$bb_tree" -
# sort of one 200 MB line: the line held once (GNU's figure is about the line itself).
line="$BENCH_DIR/line200"
[ -f "$line" ] || python3 -c "import sys; open(sys.argv[1], 'w').write('abcdefghij' * 20000000 + '\n')" "$line"
row "sort-line200" "$(peak "$QX" sort "$line")" "$(peak sort "$line")" "$(peak busybox sort "$line")" "$(peak toybox sort "$line")"
