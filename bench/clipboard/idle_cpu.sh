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

# The tree is read every 0.25 s through the window, so that a thread that starts or ends
# inside it (the web engine's collector helpers live a few milliseconds) still counts:
# from its first reading (from nothing when it started inside the window) to its last.
# Each task's time on a CPU and times run are the scheduler's own figures (finer than
# the 10 ms ticks of stat). Groups: the watcher thread, the rest of the program, the web
# and network processes.
# The floor of this machine, meanwhile: a process that does nothing but wait 500 ms at a time.
floor_file=$(mktemp)
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -f "$floor_file"' EXIT
python3 -c '
import select, time
def ran():
    with open("/proc/self/schedstat") as f: return int(f.read().split()[0])
start = ran()
end = time.monotonic() + '"$window"'
while time.monotonic() < end: select.select([], [], [], 0.5)
print((ran() - start) // 1000)' >"$floor_file" 2>/dev/null &
floor_pid=$!
echo "CPU over $window s idle, window hidden, $entries entries (${XDG_SESSION_TYPE:-x11} session):"
python3 - "$pid" "$window" <<'PY'
import os, sys, time
root, window = int(sys.argv[1]), float(sys.argv[2])
def tree():
    out, i = [root], 0
    while i < len(out):
        try:
            with open(f"/proc/{out[i]}/task/{out[i]}/children") as f: out += [int(c) for c in f.read().split()]
        except OSError: pass
        i += 1
    return out
def tasks():
    seen = {}
    for p in tree():
        try: tids = os.listdir(f"/proc/{p}/task")
        except OSError: continue
        for t in tids:
            try:
                with open(f"/proc/{p}/task/{t}/schedstat") as f: ns, _, runs = f.read().split()[:3]
                with open(f"/proc/{p}/task/{t}/comm") as f: comm = f.read().strip()
            except (OSError, ValueError): continue
            group = "web" if p != root else "watcher" if comm == "tov-watcher" else "program"
            seen[f"{p}/{t}"] = (group, int(ns), int(runs))
    return seen
first, last = {}, {}
t0 = time.monotonic()
at_start = True
while True:
    for key, v in tasks().items():
        if key not in first: first[key] = v if at_start else (v[0], 0, 0)
        last[key] = v
    at_start = False
    left = window - (time.monotonic() - t0)
    if left <= 0: break
    time.sleep(min(0.25, left))
secs = time.monotonic() - t0
cpu, runs = {}, {}
for key, (group, ns, r) in last.items():
    cpu[group] = cpu.get(group, 0) + ns - first[key][1]
    runs[group] = runs.get(group, 0) + r - first[key][2]
names = {"watcher": "clipboard watcher thread", "program": "rest of the program", "web": "web and network processes"}
tc = tr = 0
for g in ("watcher", "program", "web"):
    c, r = cpu.get(g, 0) / 1e6, runs.get(g, 0)
    print(f"  {names[g]:<34} {c:8.1f} ms {r / secs:9.1f} wakeups/s")
    tc += c; tr += r
print(f"  {'whole process tree':<34} {tc:8.1f} ms {tr / secs:9.1f} wakeups/s")
print(f"  {'whole tree, per 60 s':<34} {tc * 60 / secs:8.1f} ms   (target: 2 x the 20 ms reference = 40 ms over 60 s)")
PY
wait "$floor_pid" || true
floor=$(cat "$floor_file")
[ -n "$floor" ] && awk -v f="$floor" -v w="$window" 'BEGIN {
  printf "  %-34s %8.1f ms   (this machine: what one 500 ms timer costs, per 60 s)\n", "a bare 500 ms wait loop", f / 1000 * 60 / w }'
exit 0
