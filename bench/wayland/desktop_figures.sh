#!/usr/bin/env bash
# The figures of a Wayland session on one of the headless desktops (run under
# tests/support/with-sway, with-mutter or with-kwin): start -> the start line; the
# shortcut -> the history window shown (KWin: Ctrl+Shift+V pressed through its fake
# input, which the GlobalShortcuts portal hands on; sway and GNOME 43, which have no
# such portal: the desktop's binding running the command `tovarine`, a later start);
# and a copy -> the entry in "history.json" while a Wayland window has the focus, for a
# Wayland application (wl-copy; on GNOME 43, which has no data-control protocol for it,
# the Wayland window's own copy) and an X11 one (xclip). Median and worst of N rounds
# (default 5; TOV_BENCH_SHORT=1: 2). Prints figures, asserts nothing.
#   desktop_figures.sh TOVARINE WAYLAND_WINDOW KWIN_KEYS MUTTER_KEYS   (the test helpers)
set -u
program=$1 window=$2 kwin_keys=$3 mutter_keys=$4
rounds=5
[ "${TOV_BENCH_SHORT:-0}" != 0 ] && rounds=2
if [ -n "${SWAYSOCK:-}" ]; then desktop=sway
elif [ "${XDG_CURRENT_DESKTOP:-}" = KDE ]; then desktop=KWin
elif [ "${XDG_CURRENT_DESKTOP:-}" = GNOME ]; then desktop=mutter
else echo "desktop_figures: not on a headless Wayland desktop"; exit 0
fi
echo "desktop: $desktop"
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
fresh_home() { h=$(mktemp -d /tmp/tov-desktop-bench.XXXXXX); mkdir -p "$h/.local/share" "$h/.config"; echo "$h"; }
run_program() {  # home, then the program's output file
  HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CONFIG_HOME=$1/.config "$program" >"$2" 2>&1
}

starts=()
for r in $(seq 1 "$rounds"); do
  h=$(fresh_home); t0=$(now); run_program "$h" "$h/log" & pid=$!
  wait_for "grep -q 'tovarine: Wayland session' '$h/log'" 30000 && starts+=($(ms "$t0" "$(now)"))
  kill "$pid"; wait "$pid" 2>/dev/null; rm -rf "$h"
done
report "start -> start line" "${starts[@]}"

h=$(fresh_home); run_program "$h" "$h/log" & pid=$!
wait_for "[ -f '$h/.local/share/com.drov.tovarine/autostart_initialized' ]" 60000 ||
  { echo "the program did not start"; cat "$h/log"; exit 1; }
visible() { xdotool search --onlyvisible --pid "$pid" --name '^Tovarine$' >/dev/null 2>&1; }
if [ "$desktop" = KWin ]; then
  wait_for "grep -q 'desktop bound the shortcut' '$h/log'" 60000 || echo "the shortcut was not bound"
  coproc KEYS { "$kwin_keys"; }
  read -r _ <&"${KEYS[0]}"
  toggle() { echo "press 29 42 47" >&"${KEYS[1]}"; read -r _ <&"${KEYS[0]}"; }
else
  toggle() { run_program "$h" /dev/null; }
fi
shown=()
for r in $(seq 1 "$rounds"); do
  t0=$(now); toggle
  wait_for visible 30000 && shown+=($(ms "$t0" "$(now)"))
  sleep 0.7; toggle
  wait_for "! visible" 30000; sleep 0.7
done
report "shortcut -> window shown" "${shown[@]}"

# The Wayland window keeps the focus while the applications copy. GNOME's headless seat
# has a keyboard, and so a focus to give, once a key was typed on it.
if [ "$desktop" = mutter ]; then
  coproc MUTTER_KEYS { "$mutter_keys"; }
  read -r _ <&"${MUTTER_KEYS[0]}"; echo "tap 42" >&"${MUTTER_KEYS[1]}"; read -r _ <&"${MUTTER_KEYS[0]}"
fi
coproc WINDOW { "$window"; }
focused=0
while read -r -t 20 line <&"${WINDOW[0]}"; do [ "$line" = focus-in ] && { focused=1; break; }; done
[ "$focused" = 1 ] || echo "the Wayland window did not get the focus"
history="$h/.local/share/com.drov.tovarine/history.json"
wayland=() x11=() lost=0
for r in $(seq 1 "$rounds"); do
  t0=$(now)
  if [ "$desktop" = mutter ]; then echo "copy bench wayland copy $r $t0" >&"${WINDOW[1]}"
  else wl-copy -- "bench wayland copy $r $t0"; fi
  wait_for "grep -q 'bench wayland copy $r $t0' '$history' 2>/dev/null" 10000 && wayland+=($(ms "$t0" "$(now)"))
  t0=$(now); printf '%s' "bench x11 copy $r $t0" | xclip -selection clipboard
  if wait_for "grep -q 'bench x11 copy $r $t0' '$history' 2>/dev/null" 5000; then x11+=($(ms "$t0" "$(now)")); else lost=$((lost + 1)); fi
done
wayland_copier="wl-copy"; [ "$desktop" = mutter ] && wayland_copier="a GTK window's copy"
report "copy -> stored, Wayland application ($wayland_copier)" "${wayland[@]}"
report "copy -> stored, X11 application (xclip)" "${x11[@]}"
echo "X11 copies not recorded within 5 s: $lost of $rounds"
kill "$WINDOW_PID" 2>/dev/null
kill "$pid"; wait "$pid" 2>/dev/null; rm -rf "$h"
