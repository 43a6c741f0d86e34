#!/usr/bin/env bash
# The widget window under Wine on an X display with a window manager (scripts/test windows starts
# Xvfb and openbox): no taskbar entry, above others until told otherwise, 460 x 194 at 96 DPI,
# centred, shown without taking the focus from the window below it, moved by a system drag while
# the button is held and never after a tap, and shaped like the card: its margin lets clicks
# through to the window below. Usage: window_test.sh path/to/zentick_window_probe.exe
set -uo pipefail
probe=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
for tool in xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
coproc PROBE { exec wine "$probe" 2>"$work/stderr"; }
probe_pid=$PROBE_PID
cleanup() {
  kill "$probe_pid" 2>/dev/null
  wait "$probe_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Reads probe lines until one starts with $1 (within $2 seconds); prints it.
expect_line() {
  local line
  while IFS= read -r -t "${2:-20}" line <&"${PROBE[0]}"; do
    line=${line%$'\r'}
    case "$line" in "$1"*) echo "$line"; return 0 ;; esac
  done
  return 1
}
say() { echo "$1" >&"${PROBE[1]}"; }
# The next press either window reports: "press X Y" (the widget) or "below-press X Y".
next_press() {
  local line
  while IFS= read -r -t 10 line <&"${PROBE[0]}"; do
    line=${line%$'\r'}
    case "$line" in press*|below-press*) echo "$line"; return 0 ;; esac
  done
  return 1
}
position() {
  say pos
  local at
  at=$(expect_line pos) || return 1
  echo "${at#pos }"
}
state() { xprop -id "$xid" _NET_WM_STATE; }
# Waits until the window's _NET_WM_STATE does ($2=yes) or does not ($2=no) hold $1.
wait_state() {
  for _ in $(seq 50); do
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

# Nor does the window manager make it the active window afterwards.
sleep 0.5
active=$(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -1)
[ -z "$active" ] || [ $((active)) -ne $((xid)) ] || fail "the window manager made the widget the active window"
# A tap, then a start_drag that arrives 150 ms later (the page's answer to the press, late): the
# move must not start, or the window would follow the pointer without a button held. (Here, before
# the window manager keeps the widget, Wine runs the system's own move loop, as Windows does.)
say "press-drag 0"
expect_line press-drag >/dev/null
xdotool mousemove $((x + 100)) $((y + 100)) && sleep 0.3
xdotool mousedown 1 && sleep 0.02 && xdotool mouseup 1
sleep 0.15
say drag
expect_line drag >/dev/null || fail "no answer to the late start_drag"
for step in 1 2 3 4 5; do
  xdotool mousemove $((x + 100 + step * 20)) $((y + 100 + step * 10))
  sleep 0.1
done
sleep 0.3
after_tap=$(position) || fail "no position after the tap"
[ "$after_tap" = "$x $y" ] || fail "the window followed the pointer after a tap: $x $y -> $after_tap"
# Whatever a stuck move would wait for, it ends here.
xdotool click 1 && sleep 0.3
before=$(position)

# A held press still drags when the start_drag comes late.
read -r bx by <<<"$before"
xdotool mousemove $((bx + 100)) $((by + 100)) && sleep 0.3
xdotool mousedown 1 && sleep 0.15
say drag
expect_line drag >/dev/null || fail "no answer to start_drag during a held press"
for step in 1 2 3 4 5; do
  xdotool mousemove $((bx + 100 - step * 10)) $((by + 100 + step * 8))
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1 && sleep 0.5
held=$(position)
[ "$held" = "$((bx - 50)) $((by + 40))" ] || fail "a held press with a late start_drag moved $before to $held, wanted $((bx - 50)) $((by + 40))"
read -r x y <<<"$(position)"

# Wine leaves a window shown without activation to itself (override-redirect) until the window
# is active and placed again: here the first click and the page's own set_always_on_top at start.
say "press-drag 0"
expect_line press-drag >/dev/null
xdotool mousemove $((x + 100)) $((y + 100)) click 1
next_press >/dev/null || fail "the first click did not reach the widget"
say "press-drag 1"
expect_line press-drag >/dev/null
say "topmost 1"
expect_line topmost >/dev/null
for _ in $(seq 50); do
  xid=$(xdotool search --onlyvisible --name '^Zentick$' 2>/dev/null | head -1)
  [ -n "$xid" ] && xprop -id "$xid" _NET_WM_STATE | grep -q SKIP_TASKBAR && break
  sleep 0.1
done
wait_state _NET_WM_STATE_SKIP_TASKBAR yes || fail "not skipped by the taskbar: $(state)"
wait_state _NET_WM_STATE_ABOVE yes || fail "not above others at start: $(state)"
say "topmost 0"
expect_line topmost >/dev/null
wait_state _NET_WM_STATE_ABOVE no || fail "still above after topmost 0: $(state)"
say "topmost 1"
expect_line topmost >/dev/null
wait_state _NET_WM_STATE_ABOVE yes || fail "not above again after topmost 1: $(state)"

# A press starts the system move; the window follows the pointer until the release.
xdotool mousemove $((x + 100)) $((y + 100)) && sleep 0.3
xdotool mousedown 1 && sleep 0.3
for step in 1 2 3 4 5; do
  xdotool mousemove $((x + 100 + step * 24)) $((y + 100 + step * 12))
  sleep 0.1
done
sleep 0.3
xdotool mouseup 1 && sleep 0.5
say pos
moved=$(expect_line pos) || fail "no position after the drag"
read -r _ nx ny <<<"$moved"
[ "$nx $ny" = "$((x + 120)) $((y + 60))" ] || fail "dragged from $x,$y to $nx,$ny, wanted $((x + 120)),$((y + 60))"

# Clicks in the 10 px margin around the 440 x 174 card reach the window below; 5 px inside the
# card, the widget. No drags meanwhile, and the widget back where it started, over that window.
say "press-drag 0"
expect_line press-drag >/dev/null
say "move $x0 $y0"
expect_line moved-to >/dev/null
nx=$x0 ny=$y0
sleep 0.3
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
