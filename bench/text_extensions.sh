#!/bin/sh
# cat -A/-v/-b/-s, wc -m, seq with negative numbers, head/tail -NUM and echo of a dash word,
# against GNU coreutils and BusyBox; then the CPU tail -f uses while its file stays idle.
# Needs QX and BENCH_DIR (about 300 MiB free); the inputs are removed at the end.
set -e
. "$(dirname "$0")/lib.sh"
dir="$BENCH_DIR/text_extensions"
mkdir -p "$dir"
bin="$dir/mixed.bin"
text="$dir/text.txt"
utf8="$dir/utf8.txt"

# Bytes of every value with a newline now and then; lines with runs of empty ones; UTF-8 text.
[ -f "$bin" ] || head -c $((64 * 1024 * 1024)) /dev/urandom | tr '\000-\017' '\n' >"$bin"
[ -f "$text" ] || seq 1 5000000 | sed 's/[05]$/&\n\n\n/' >"$text"
[ -f "$utf8" ] || python3 -c "
import sys
line = ('héllo wörld ∑ 😀 ' * 4 + 'plain ascii text\n').encode()
sys.stdout.buffer.write(line * (64 * 1024 * 1024 // len(line)))" >"$utf8"

bench_compare cat-A 5 true "sh -c '$QX cat -A $bin >/dev/null'" "sh -c 'cat -A $bin >/dev/null'" "sh -c 'busybox cat -A $bin >/dev/null'"
bench_compare cat-v 5 true "sh -c '$QX cat -v $bin >/dev/null'" "sh -c 'cat -v $bin >/dev/null'" "sh -c 'busybox cat -v $bin >/dev/null'"
bench_compare cat-b 5 true "sh -c '$QX cat -b $text >/dev/null'" "sh -c 'cat -b $text >/dev/null'" "sh -c 'busybox cat -b $text >/dev/null'"
bench_compare cat-s 5 true "sh -c '$QX cat -s $text >/dev/null'" "sh -c 'cat -s $text >/dev/null'"
bench_compare wc-m-utf8 5 true "sh -c 'LC_ALL=C.UTF-8 $QX wc -m $utf8 >/dev/null'" "sh -c 'LC_ALL=C.UTF-8 wc -m $utf8 >/dev/null'" "sh -c 'LC_ALL=C.UTF-8 busybox wc -m $utf8 >/dev/null'"
bench_compare wc-lwm-utf8 5 true "sh -c 'LC_ALL=C.UTF-8 $QX wc -lwm $utf8 >/dev/null'" "sh -c 'LC_ALL=C.UTF-8 wc -lwm $utf8 >/dev/null'" "sh -c 'LC_ALL=C.UTF-8 busybox wc -lwm $utf8 >/dev/null'"
bench_compare wc-m-C 5 true "$QX wc -m $utf8" "wc -m $utf8" "busybox wc -m $utf8"
bench_compare seq-negative 5 true "sh -c '$QX seq -2000000 2000000 >/dev/null'" "sh -c 'seq -2000000 2000000 >/dev/null'" "sh -c 'busybox seq -- -2000000 2000000 >/dev/null'"
bench_compare seq-down 5 true "sh -c '$QX seq 2000000 -1 1 >/dev/null'" "sh -c 'seq 2000000 -1 1 >/dev/null'" "sh -c 'busybox seq -- 2000000 -1 1 >/dev/null'"
bench_compare head-5 30 true "$QX head -5 $text" "head -5 $text" "busybox head -5 $text"
bench_compare tail-20 30 true "$QX tail -20 $text" "tail -20 $text" "busybox tail -20 $text"
bench_compare echo-dash 30 true "$QX echo -x -hello" "/bin/echo -x -hello" "busybox echo -x -hello"

# tail -f on a file nobody writes: CPU ticks used in 5 seconds (by inotify, then polling).
idle="$dir/idle.log"
seq 1000 >"$idle"
for way in "$QX tail -f" "$QX tail ---disable-inotify -f" "tail -f" "busybox tail -f"; do
  $way "$idle" >/dev/null &
  pid=$!
  sleep 5
  ticks=$(awk '{print $14 + $15}' /proc/$pid/stat)
  wakes=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$pid/status)
  kill $pid
  wait $pid 2>/dev/null || true
  printf '%-36s %s CPU ticks, %s wake-ups in 5 s\n' "tail-f-idle ($way)" "$ticks" "$wakes" | sed "s|$QX|qorvex|"
done

rm -f "$bin" "$text" "$utf8" "$idle"
