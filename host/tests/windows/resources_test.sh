#!/usr/bin/env bash
# Checks the resources linked into zentick.exe with icoutils: the icon group 32512 with its six
# 32-bit sizes, the version resource's strings and fixed versions, and the manifest.
# Usage: resources_test.sh path/to/zentick.exe
set -uo pipefail
exe=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

listing=$(wrestool -l "$exe") || { echo "FAIL: wrestool cannot read $exe" >&2; exit 1; }
grep -q -- '--type=14 --name=32512 ' <<<"$listing" || fail "no icon group 32512"
grep -q -- '--type=16 --name=1 ' <<<"$listing" || fail "no version resource"
grep -q -- '--type=24 --name=1 ' <<<"$listing" || fail "no manifest with resource id 1"

icons=$(wrestool -x --type=14 --name=32512 "$exe" | icotool -l - 2>&1)
expected_icons=$(for s in 16 24 32 48 64 256; do
  echo "--width=$s --height=$s --bit-depth=32"
done)
actual_icons=$(sed -E 's/.*(--width=[0-9]+ --height=[0-9]+ --bit-depth=[0-9]+).*/\1/' <<<"$icons")
[ "$actual_icons" = "$expected_icons" ] || fail "icon group holds"$'\n'"$icons"

# The string table as key/value lines, in the order the resource holds them.
strings=$(wrestool -x --raw --type=16 --name=1 "$exe" | strings -el | paste -sd' ')
for pair in "CompanyName zentick" "FileDescription Zentick" "FileVersion 1.0.2" \
            "ProductName Zentick" "ProductVersion 1.0.2"; do
  grep -q " $pair " <<<" $strings " || fail "version string '$pair' missing in: $strings"
done

# VS_FIXEDFILEINFO: signature, structure version, then file and product version as MS/LS words.
fixed=$(wrestool -x --raw --type=16 --name=1 "$exe" | od -A n -t x4 -v | tr -s ' \n' ' ')
grep -q 'feef04bd 00010000 00010000 00020000 00010000 00020000' <<<"$fixed" ||
  fail "fixed file and product version are not 1.0.2.0"

manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -s ' \n' ' ')
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
  fail "manifest does not depend on Common Controls 6.0.0.0"
grep -q 'PerMonitorV2' <<<"$manifest" || fail "manifest is not per-monitor DPI aware"

if ((failures)); then exit 1; fi
echo "resources of $exe: icon group 32512 (6 sizes), version 1.0.2.0, manifest"
