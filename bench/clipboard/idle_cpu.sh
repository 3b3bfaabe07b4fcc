#!/usr/bin/env bash
# CPU time of the real program over 60 s of idle with the window hidden and 10,000
# entries in its history, under Xvfb: the program's own threads (the clipboard watcher
# apart), its web and network processes, and the wakeups of each.
#   bench/clipboard/idle_cpu.sh [path/to/tovarine]   (default: the release build)
# TOV_BENCH_SHORT=1: 1,000 entries and 10 s. Prints figures; asserts nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/release/src/tovarine}
if [ -z "${TOV_IDLE_CPU_INSIDE:-}" ]; then
  if [ ! -x "$program" ]; then
    echo "idle_cpu: build it first: cmake --preset release && cmake --build --preset release --target tovarine" >&2
    exit 1
  fi
  TOV_IDLE_CPU_INSIDE=1 exec "$root/tests/support/with-xvfb" "$0" "$program"
fi

entries=10000
window=60
settle=10
if [ "${TOV_BENCH_SHORT:-}" = 1 ]; then entries=1000; window=10; settle=5; fi

data="$XDG_DATA_HOME/com.drov.tovarine"
mkdir -p -m 0700 "$data"
# Entries of about 200 characters, as a history the program wrote.
awk -v n="$entries" 'BEGIN {
  pad = sprintf("%180s", ""); gsub(/ /, "x", pad)
  printf "["
  for (i = 0; i < n; i++) printf "%s{\"id\":%d,\"text\":\"entry %d %s\",\"pinned\":false,\"created_at\":%d,\"tags\":[]}", (i ? "," : ""), i, i, pad, 1700000000 + i
  printf "]"
}' >"$data/history.json"
: >"$data/autostart_initialized"

"$program" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
sleep "$settle"
kill -0 $pid 2>/dev/null || { echo "idle_cpu: the program ended early" >&2; exit 1; }

descendants() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do descendants "$c"; done
}
# "microseconds-on-CPU times-run" of one task (a /proc/PID/task/TID folder); the
# scheduler's own figures, finer than the 10 ms ticks of stat.
task_figures() {
  awk '{ printf "%d %d\n", $1 / 1000, $3 }' "$1/schedstat" 2>/dev/null || echo "0 0"
}
# Sums per group: watcher, program (other threads), web (child processes).
snapshot() {
  local w_t=0 w_s=0 p_t=0 p_s=0 c_t=0 c_s=0 t f
  for t in /proc/$pid/task/*; do
    f=($(task_figures "$t"))
    if [ "$(cat "$t/comm" 2>/dev/null)" = tov-watcher ]; then
      w_t=$((w_t + f[0])); w_s=$((w_s + f[1]))
    else
      p_t=$((p_t + f[0])); p_s=$((p_s + f[1]))
    fi
  done
  for c in $(descendants $pid | tail -n +2); do
    for t in /proc/$c/task/*; do
      f=($(task_figures "$t"))
      c_t=$((c_t + f[0])); c_s=$((c_s + f[1]))
    done
  done
  echo "$w_t $w_s $p_t $p_s $c_t $c_s"
}

before=($(snapshot))
sleep "$window"
after=($(snapshot))
row() {
  awk -v name="$1" -v dt="$2" -v ds="$3" -v w="$window" \
    'BEGIN { printf "  %-34s %8.1f ms %9.1f wakeups/s\n", name, dt / 1000, ds / w }'
}
echo "CPU over $window s idle, window hidden, $entries entries:"
row "clipboard watcher thread" $((after[0] - before[0])) $((after[1] - before[1]))
row "rest of the program" $((after[2] - before[2])) $((after[3] - before[3]))
row "web and network processes" $((after[4] - before[4])) $((after[5] - before[5]))
total=$((after[0] - before[0] + after[2] - before[2] + after[4] - before[4]))
switches=$((after[1] - before[1] + after[3] - before[3] + after[5] - before[5]))
row "whole process tree" $total $switches
awk -v t="$total" -v w="$window" 'BEGIN {
  printf "  %-34s %8.1f ms   (target: 2 x the 20 ms reference = 40 ms over 60 s)\n", "whole tree, per 60 s", t / 1000 * 60 / w
}'
