#!/usr/bin/env bash
# The figures of a KDE Plasma Wayland session, on the headless KWin desktop (run under
# tests/support/with-kwin): start -> the start line, the shortcut pressed through KWin's
# fake input -> the history window shown, and a copy -> the entry in "history.json" for
# a Wayland application (wl-copy) and an X11 one (xclip, no window focused). Median and
# worst of N rounds (default 5). Prints figures, asserts nothing.
#   kwin_figures.sh TOVARINE_BINARY KWIN_KEYS_BINARY [ROUNDS]
set -u
program=$1 keys=$2 rounds=${3:-5}
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
report() {  # name, then the figures in ms
  local name=$1; shift
  local sorted=($(printf '%s\n' "$@" | sort -n))
  local n=${#sorted[@]}
  [ "$n" -eq 0 ] && { echo "$name: no figures"; return; }
  echo "$name: median ${sorted[$((n / 2))]} ms, worst ${sorted[$((n - 1))]} ms ($n rounds)"
}
wait_for() {  # command, deadline in ms
  local end=$(( $(now) + $2 * 1000000 ))
  while [ "$(now)" -lt "$end" ]; do eval "$1" && return 0; sleep 0.01; done
  return 1
}
fresh_home() { h=$(mktemp -d /tmp/tov-kwin-bench.XXXXXX); mkdir -p "$h/.local/share" "$h/.config"; echo "$h"; }
start_program() {  # home -> pid in $pid
  HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CONFIG_HOME=$1/.config "$program" >"$1/log" 2>&1 &
  pid=$!
}

starts=()
for r in $(seq 1 "$rounds"); do
  h=$(fresh_home); t0=$(now); start_program "$h"
  wait_for "grep -q 'tovarine: Wayland session' '$h/log'" 30000 && starts+=($(ms "$t0" "$(now)"))
  kill "$pid"; wait "$pid" 2>/dev/null; rm -rf "$h"
done
report "start -> start line" "${starts[@]}"

h=$(fresh_home); start_program "$h"
wait_for "grep -q 'desktop bound the shortcut' '$h/log'" 60000 || { echo "the shortcut was not bound"; cat "$h/log"; }
wait_for "[ -f '$h/.local/share/com.drov.tovarine/autostart_initialized' ]" 30000
coproc KEYS { "$keys"; }
read -r ready <&"${KEYS[0]}"
visible() { xdotool search --onlyvisible --pid "$pid" --name '^Tovarine$' >/dev/null 2>&1; }
shown=()
for r in $(seq 1 "$rounds"); do
  t0=$(now); echo "press 29 42 47" >&"${KEYS[1]}"; read -r ok <&"${KEYS[0]}"
  wait_for visible 30000 && shown+=($(ms "$t0" "$(now)"))
  sleep 0.7; echo "press 29 42 47" >&"${KEYS[1]}"; read -r ok <&"${KEYS[0]}"
  wait_for "! visible" 30000; sleep 0.7
done
report "shortcut -> window shown" "${shown[@]}"

history="$h/.local/share/com.drov.tovarine/history.json"
wayland=() x11=() lost=0
for r in $(seq 1 "$rounds"); do
  t0=$(now); wl-copy -- "bench wayland copy $r $t0"
  wait_for "grep -q 'bench wayland copy $r $t0' '$history' 2>/dev/null" 10000 && wayland+=($(ms "$t0" "$(now)"))
  t0=$(now); printf '%s' "bench x11 copy $r $t0" | xclip -selection clipboard
  if wait_for "grep -q 'bench x11 copy $r $t0' '$history' 2>/dev/null" 5000; then x11+=($(ms "$t0" "$(now)")); else lost=$((lost + 1)); fi
done
report "copy -> stored, Wayland application (wl-copy)" "${wayland[@]}"
report "copy -> stored, X11 application (xclip)" "${x11[@]}"
echo "X11 copies not recorded within 5 s: $lost of $rounds"
kill "$pid"; wait "$pid" 2>/dev/null; rm -rf "$h"
