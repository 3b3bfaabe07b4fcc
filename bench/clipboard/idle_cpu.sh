#!/usr/bin/env bash
# CPU time of the real program over 60 s of idle with the window hidden and 10,000
# entries in its history, under Xvfb: the program's own threads (the clipboard watcher
# apart), its web and network processes, and the wakeups of each.
#   bench/clipboard/idle_cpu.sh [path/to/tovarine]   (default: the release build)
# TOV_BENCH_SHORT=1: 1,000 entries and 10 s. TOV_IDLE_CPU_DESKTOP=sway: on the headless
# sway desktop instead, the clipboard through its data-control protocol. Prints figures;
# asserts nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/release/src/tovarine}
if [ -z "${TOV_IDLE_CPU_INSIDE:-}" ]; then
  if [ ! -x "$program" ]; then
    echo "idle_cpu: build it first: cmake --preset release && cmake --build --preset release --target tovarine" >&2
    exit 1
  fi
  desktop=with-xvfb
  [ "${TOV_IDLE_CPU_DESKTOP:-}" = sway ] && desktop=with-sway
  TOV_IDLE_CPU_INSIDE=1 exec "$root/tests/support/$desktop" "$0" "$program"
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
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
sleep "$settle"
kill -0 $pid 2>/dev/null || { echo "idle_cpu: the program ended early" >&2; exit 1; }

descendants() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do descendants "$c"; done
}
# One line a task: "group tid microseconds-on-CPU times-run", from the scheduler's own
# figures (finer than the 10 ms ticks of stat). Groups: watcher, program, web.
snapshot() {
  local t c
  for t in /proc/$pid/task/*; do
    if [ "$(cat "$t/comm" 2>/dev/null)" = tov-watcher ]; then g=watcher; else g=program; fi
    awk -v g=$g -v t="${t##*/}" '{ printf "%s %s %d %d\n", g, t, $1 / 1000, $3 }' "$t/schedstat" 2>/dev/null || true
  done
  for c in $(descendants $pid | tail -n +2); do
    for t in /proc/$c/task/*; do
      awk -v t="${t##*/}" '{ printf "web %s %d %d\n", t, $1 / 1000, $3 }' "$t/schedstat" 2>/dev/null || true
    done
  done
}

before=$(mktemp)
after=$(mktemp)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -f "$before" "$after"' EXIT
snapshot >"$before"
# The floor of this machine: a process that does nothing but wait 500 ms at a time.
floor=$(python3 -c '
import select, time
def ran():
    with open("/proc/self/schedstat") as f: return int(f.read().split()[0])
start = ran()
end = time.monotonic() + '"$window"'
while time.monotonic() < end: select.select([], [], [], 0.5)
print((ran() - start) // 1000)' 2>/dev/null || echo "")
snapshot >"$after"

# Tasks present in both snapshots; one that started or ended in between is left out.
echo "CPU over $window s idle, window hidden, $entries entries (${XDG_SESSION_TYPE:-x11} session):"
awk -v w="$window" '
  NR == FNR { cpu[$2] = $3; runs[$2] = $4; next }
  ($2 in cpu) { c[$1] += $3 - cpu[$2]; r[$1] += $4 - runs[$2] }
  END {
    split("watcher program web", order, " ")
    name["watcher"] = "clipboard watcher thread"; name["program"] = "rest of the program"; name["web"] = "web and network processes"
    for (i = 1; i <= 3; i++) { g = order[i]; printf "  %-34s %8.1f ms %9.1f wakeups/s\n", name[g], c[g] / 1000, r[g] / w; tc += c[g]; tr += r[g] }
    printf "  %-34s %8.1f ms %9.1f wakeups/s\n", "whole process tree", tc / 1000, tr / w
    printf "  %-34s %8.1f ms   (target: 2 x the 20 ms reference = 40 ms over 60 s)\n", "whole tree, per 60 s", tc / 1000 * 60 / w
  }' "$before" "$after"
[ -n "$floor" ] && awk -v f="$floor" -v w="$window" 'BEGIN {
  printf "  %-34s %8.1f ms   (this machine: what one 500 ms timer costs, per 60 s)\n", "a bare 500 ms wait loop", f / 1000 * 60 / w }'
exit 0
