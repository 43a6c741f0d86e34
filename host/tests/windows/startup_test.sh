#!/usr/bin/env bash
# zentick.exe under Wine on an X display: the start-up sequence runs up to the web view, which
# this build lacks, and stops with the fatal text and status 101 instead of running without a page.
# Usage: startup_test.sh path/to/zentick.exe
set -uo pipefail
exe=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
timeout 60 wine "$exe" </dev/null >/dev/null 2>"$err"
status=$?
message=$(grep -v '^[0-9a-f]*:err:' "$err" | head -1 | tr -d '\r')
expected="error while running zentick: this build has no web view: the WebView2 SDK was not available when it was built"
fail=0
[ "$status" -eq 101 ] || { echo "FAIL: exit status $status, wanted 101" >&2; fail=1; }
[ "$message" = "$expected" ] || { echo "FAIL: stderr said: $message" >&2; fail=1; }
((fail)) && { cat "$err" >&2; exit 1; }
echo "zentick.exe: start-up reached the web view and stopped with status 101"
