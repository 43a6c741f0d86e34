#!/usr/bin/env bash
# The widget window under Wine on an X display with a window manager (scripts/test windows starts
# Xvfb and openbox): no taskbar entry, above others until told otherwise, 460 x 194 at 96 DPI,
# centred, and moved by a system drag. Usage: window_test.sh path/to/zentick_window_probe.exe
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
state() { xprop -id "$xid" _NET_WM_STATE; }
# Waits until the window's _NET_WM_STATE does ($2=yes) or does not ($2=no) hold $1.
wait_state() {
  for _ in $(seq 50); do
    if state | grep -q "$1"; then [ "$2" = yes ] && return 0; else [ "$2" = no ] && return 0; fi
    sleep 0.1
  done
  return 1
}

ready=$(expect_line ready 60) || { echo "FAIL: the probe did not start" >&2; cat "$work/stderr" >&2; exit 1; }
read -r _ x y w h <<<"$ready"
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

say quit
expect_line exit >/dev/null || fail "no exit run event on quit"
wait "$probe_pid"
status=$?
[ "$status" -eq 0 ] || fail "probe exit status $status"

((failures)) && exit 1
echo "window: 460x194 centred, skip-taskbar, topmost toggles, drag moved by 120,60"
