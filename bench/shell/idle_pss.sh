#!/usr/bin/env bash
# PSS of the shell's whole process tree (its own process and the web and network
# processes it starts) at idle with both windows on the program's pages, under Xvfb.
#   bench/shell/idle_pss.sh [path/to/tov_shell_idle]   (default: the release build)
# Prints one figure per process and the total in MiB; asserts nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runner=${1:-$root/build/release/bench/shell/tov_shell_idle}
if [ -z "${TOV_IDLE_PSS_INSIDE:-}" ]; then
  if [ ! -x "$runner" ]; then
    echo "idle_pss: build it first: cmake --preset release && cmake --build --preset release --target tov_shell_idle" >&2
    exit 1
  fi
  TOV_IDLE_PSS_INSIDE=1 exec "$root/tests/support/with-xvfb" "$0" "$runner"
fi

# TOV_BENCH_SHORT=1 (CI) only checks that the shell comes up: a short settle.
default_settle=10
if [ -n "${TOV_BENCH_SHORT:-}" ] && [ "$TOV_BENCH_SHORT" != 0 ]; then default_settle=1; fi
settle=${TOV_IDLE_SETTLE_SECS:-$default_settle}
# PSS splits shared library pages among every process that maps them: other web
# engines running at the same time make the figure look smaller than it is.
others=$(pgrep -c -f 'WebKitWebProcess|WebKitNetworkProcess' || true)
if [ "${others:-0}" -gt 0 ]; then
  echo "idle_pss: warning: $others other web engine processes are running; the figure is low" >&2
fi
out=$(mktemp)
"$runner" >"$out" 2>/dev/null &
pid=$!
# The shell's end by our kill is no failure (set -e holds in the trap too).
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 1 600); do
  grep -q ready "$out" && break
  kill -0 $pid 2>/dev/null || { echo "idle_pss: the shell ended early" >&2; exit 1; }
  sleep 0.1
done
grep -q ready "$out" || { echo "idle_pss: the pages did not load" >&2; exit 1; }
sleep "$settle"

descendants() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do descendants "$c"; done
}
total=0
printf '%-28s %10s\n' process "PSS MiB"
for p in $(descendants $pid); do
  kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
  [ -n "$kb" ] || kb=0
  name=$(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | awk '{print $1}' | xargs -r basename)
  awk -v n="$name" -v kb="$kb" 'BEGIN { printf "%-28s %10.1f\n", n, kb / 1024 }'
  total=$((total + kb))
done
awk -v kb="$total" 'BEGIN { printf "%-28s %10.1f\n", "total", kb / 1024 }'
