#!/usr/bin/env bash
# The widget window under Wine on an X display with a window manager (scripts/test windows starts
# Xvfb and openbox): no taskbar entry, above others until told otherwise, 460 x 194 at 96 DPI,
# centred, shown without taking the focus from the window below it, moved by a system drag while
# the button is held and never after a tap, and shaped like the card: its margin lets clicks
# through to the window below. Every step waits for the state it needs (a line of the probe, a
# property or place of the X window), never for a time: a loaded machine only makes it slower.
# Usage: window_test.sh path/to/zentick_window_probe.exe
set -uo pipefail
probe=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
for tool in xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
# The probe's pipes are named, so that they outlive a probe that stopped early (which is then
# reported with what it wrote on stderr); a line to a probe that has gone fails, not the script.
mkfifo "$work/to-probe" "$work/from-probe"
wine "$probe" <"$work/to-probe" >"$work/from-probe" 2>"$work/stderr" &
probe_pid=$!
exec {to_probe}>"$work/to-probe" {from_probe}<"$work/from-probe"
trap '' PIPE
cleanup() {
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Every line the probe writes, in order; marks are line counts of this file.
seen=$work/seen
: >"$seen"
# Reads probe lines until one starts with $1 (within $2 seconds); prints it.
expect_line() {
  local line
  while IFS= read -r -t "${2:-30}" line <&"$from_probe"; do
    line=${line%$'\r'}
    echo "$line" >>"$seen"
    case "$line" in "$1"*) echo "$line"; return 0 ;; esac
  done
  return 1
}
mark() { wc -l <"$seen"; }
# Whether a line starting with $2 was read after mark $1.
seen_since() { tail -n +"$(($1 + 1))" "$seen" | grep -q "^$2"; }
say() { echo "$1" >&"$to_probe"; }
# The next press either window reports: "press X Y" (the widget) or "below-press X Y".
next_press() {
  local line
  while IFS= read -r -t 30 line <&"$from_probe"; do
    line=${line%$'\r'}
    echo "$line" >>"$seen"
    case "$line" in press*|below-press*) echo "$line"; return 0 ;; esac
  done
  return 1
}
# Where the widget is, as Windows sees it (GetWindowRect), and as X shows it.
position() {
  say pos
  local at
  at=$(expect_line pos) || return 1
  echo "${at#pos }"
}
x_position() {
  xwininfo -id "$xid" 2>/dev/null |
    awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}'
}
# Waits until Windows and X agree on where the widget is, and (with $1) that it is "$1"; prints
# where. Clicks and drags are aimed from it: a click sent while the two disagree lands elsewhere.
settled() {
  local at=
  for _ in $(seq 100); do
    at=$(position) || return 1
    if [ "$at" = "$(x_position)" ] && { [ -z "${1:-}" ] || [ "$at" = "$1" ]; }; then
      echo "$at"
      return 0
    fi
    sleep 0.1
  done
  echo "$at (X: $(x_position))"
  return 1
}
# With the button held and a move begun, the pointer goes to $1,$2 in five steps from $3,$4, and
# stays until X shows the widget at $5,$6: a window manager that begins the move only after the
# pointer stopped takes its place from the next motion, so the pointer is nudged while waiting.
drag_to() {
  local tx=$1 ty=$2 fx=$3 fy=$4 want="$5 $6" step
  for step in 1 2 3 4 5; do
    xdotool mousemove $((fx + (tx - fx) * step / 5)) $((fy + (ty - fy) * step / 5))
  done
  for _ in $(seq 100); do
    [ "$(x_position)" = "$want" ] && return 0
    xdotool mousemove $((tx + 1)) "$ty" mousemove "$tx" "$ty"
    sleep 0.1
  done
  return 1
}
state() { xprop -id "$xid" _NET_WM_STATE; }
# Waits until the window's _NET_WM_STATE does ($2=yes) or does not ($2=no) hold $1.
wait_state() {
  for _ in $(seq 100); do
    if state | grep -q "$1"; then [ "$2" = yes ] && return 0; else [ "$2" = no ] && return 0; fi
    sleep 0.1
  done
  return 1
}

shown=$(expect_line shown 60) || { echo "FAIL: the probe did not start" >&2; cat "$work/stderr" >&2; exit 1; }
# Shown without activation: the window the user was in keeps the keyboard.
[ "$shown" = "shown below activations 0" ] || fail "showing the widget took the focus: $shown"
ready=$(expect_line ready 60) || { echo "FAIL: the probe did not start" >&2; cat "$work/stderr" >&2; exit 1; }
read -r _ x y w h <<<"$ready"
x0=$x y0=$y  # where the widget starts, over the window below
[ "$w $h" = "460 194" ] || fail "window is ${w}x${h}, not 460x194"
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
read -r sw sh <<<"$screen"
[ "$x $y" = "$(((sw - 460) / 2)) $(((sh - 194) / 2))" ] || fail "window at $x,$y is not centred on ${sw}x${sh}"

xid=
for _ in $(seq 100); do
  xid=$(xdotool search --onlyvisible --name '^Zentick$' 2>/dev/null | head -1)
  [ -n "$xid" ] && break
  sleep 0.1
done
[ -n "$xid" ] || { echo "FAIL: no visible X window named Zentick" >&2; exit 1; }
at=$(settled "$x $y") || fail "the widget is not where it was shown: $at"

# Nor does the window manager make it the active window afterwards.
sleep 0.5
active=$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1)
[ -z "$active" ] || [ $((active)) -ne $((xid)) ] || fail "the window manager made the widget the active window"

# A tap, then a start_drag that arrives after the release (the page's answer to the press, late):
# no move may begin, or the window would follow the pointer without a button held. (Here, before
# the window manager keeps the widget, Wine runs the system's own move loop, as Windows does.)
say "press-drag 0"
expect_line press-drag >/dev/null
xdotool mousemove $((x + 100)) $((y + 100)) mousedown 1
expect_line press >/dev/null || fail "the tap did not reach the widget"
xdotool mouseup 1
before_tap=$(mark)
say drag
expect_line drag >/dev/null || fail "no answer to the late start_drag"
# Whatever the late start_drag asked of the window's thread has run once this is answered.
after_tap=$(position) || fail "no position after the tap"
seen_since "$before_tap" sizemove-start && fail "a move began after the button was up"
for step in 1 2 3 4 5; do xdotool mousemove $((x + 100 + step * 20)) $((y + 100 + step * 10)); done
after_tap=$(position) || fail "no position after the tap"
[ "$after_tap" = "$x $y" ] || fail "the window followed the pointer after a tap: $x $y -> $after_tap"
# Whatever a stuck move would wait for, it ends here.
xdotool click 1
expect_line press >/dev/null || fail "the second click did not reach the widget"

# The tap made the widget active; Wine hands such a window to the window manager at its next
# placement, here the page's own set_always_on_top at start. Until the manager has taken it
# (WM_STATE) and Windows and X agree on its place again, a click would land elsewhere: the test
# places it back where it was shown, as the start's restore would, and waits for that.
for _ in $(seq 100); do
  say active
  [ "$(expect_line active)" = "active 1" ] && break
  sleep 0.1
done
say "topmost 1"
expect_line topmost >/dev/null
for _ in $(seq 100); do
  xprop -id "$xid" WM_STATE 2>/dev/null | grep -q 'window state' && break
  sleep 0.1
done
xprop -id "$xid" WM_STATE 2>/dev/null | grep -q 'window state' || fail "the window manager did not take the widget"
say "move $x0 $y0"
expect_line moved-to >/dev/null
at=$(settled "$x0 $y0") || fail "the widget did not settle where it was placed: $at"
wait_state _NET_WM_STATE_SKIP_TASKBAR yes || fail "not skipped by the taskbar: $(state)"
wait_state _NET_WM_STATE_ABOVE yes || fail "not above others at start: $(state)"
say "topmost 0"
expect_line topmost >/dev/null
wait_state _NET_WM_STATE_ABOVE no || fail "still above after topmost 0: $(state)"
say "topmost 1"
expect_line topmost >/dev/null
wait_state _NET_WM_STATE_ABOVE yes || fail "not above again after topmost 1: $(state)"

# A held press still drags when the start_drag comes late.
before=$(settled) || fail "the widget did not settle: $before"
read -r bx by <<<"$before"
xdotool mousemove $((bx + 100)) $((by + 100)) mousedown 1
expect_line press >/dev/null || fail "the held press did not reach the widget"
say drag
expect_line drag >/dev/null || fail "no answer to start_drag during a held press"
expect_line sizemove-start >/dev/null || fail "no move began for a late start_drag during a held press"
drag_to $((bx + 50)) $((by + 140)) $((bx + 100)) $((by + 100)) $((bx - 50)) $((by + 40)) ||
  fail "a held press with a late start_drag did not move the widget to $((bx - 50)) $((by + 40)): X shows $(x_position)"
xdotool mouseup 1
expect_line sizemove-end >/dev/null || fail "the move did not end with the release"
held=$(settled "$((bx - 50)) $((by + 40))") ||
  fail "a held press with a late start_drag moved $before to $held, wanted $((bx - 50)) $((by + 40))"
read -r x y <<<"$(settled)"

# A press starts the system move; the window follows the pointer until the release.
say "press-drag 1"
expect_line press-drag >/dev/null
xdotool mousemove $((x + 100)) $((y + 100)) mousedown 1
expect_line press >/dev/null || fail "the press did not reach the widget"
expect_line sizemove-start >/dev/null || fail "no move began for a press"
drag_to $((x + 220)) $((y + 160)) $((x + 100)) $((y + 100)) $((x + 120)) $((y + 60)) ||
  fail "the widget did not follow the pointer to $((x + 120)) $((y + 60)): X shows $(x_position)"
xdotool mouseup 1
expect_line sizemove-end >/dev/null || fail "the move did not end with the release"
moved=$(settled "$((x + 120)) $((y + 60))") ||
  fail "dragged from $x,$y to $moved, wanted $((x + 120)),$((y + 60))"

# Clicks in the 10 px margin around the 440 x 174 card reach the window below; 5 px inside the
# card, the widget. No drags meanwhile, and the widget back where it started, over that window.
say "press-drag 0"
expect_line press-drag >/dev/null
say "move $x0 $y0"
expect_line moved-to >/dev/null
at=$(settled "$x0 $y0") || fail "the widget did not settle back at $x0 $y0: $at"
nx=$x0 ny=$y0
for probe_at in "5 97 below-press 45 137" "15 97 press 15 97" "230 5 below-press 270 45" \
                "230 15 press 230 15" "455 97 below-press 495 137" "230 189 below-press 270 229"; do
  read -r px py want wx wy <<<"$probe_at"
  xdotool mousemove $((nx + px)) $((ny + py)) click 1
  got=$(next_press) || { fail "no window saw the click at $px,$py"; continue; }
  [ "$got" = "$want $wx $wy" ] || fail "a click at $px,$py of the widget went to '$got', wanted '$want $wx $wy'"
done

say quit
expect_line exit >/dev/null || fail "no exit run event on quit"
wait "$probe_pid"
status=$?
[ "$status" -eq 0 ] || fail "probe exit status $status"

((failures)) && exit 1
echo "window: 460x194 centred, shown inactive, skip-taskbar, topmost toggles, drag moved by 120,60, margin clicks pass, no move after a tap"
