#!/usr/bin/env bash
# zentick.exe under Wine on an X display, where no WebView2 Runtime can exist. Built with the SDK,
# the program must stop at the web view with the message box titled "Zentick", the same sentence
# on standard error and status 101, touching nothing of the user's: once without the loader DLL
# beside it, once with the real DLL (whose environment call fails for want of a runtime), and once
# more with a data folder that cannot be written, whose log then goes to the temporary folder and
# the box says so. Built
# without the SDK, it stops with the fatal text of a build that has no web view.
# Usage: startup_test.sh path/to/zentick.exe webview2|none
set -uo pipefail
exe=$1
mode=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "FAIL: xdotool is missing" >&2; exit 1; }
[ -n "${WINEPREFIX:-}" ] || { echo "FAIL: WINEPREFIX is not set" >&2; exit 1; }

work=$(mktemp -d)
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData 2>/dev/null | grep -v /Public/ | head -1)
[ -n "$user_dir" ] || { echo "FAIL: no user profile in $WINEPREFIX" >&2; exit 1; }
state_dir="$user_dir/Roaming/com.zentick.desktop-clock"
profile_dir="$user_dir/Local/com.zentick.desktop-clock"
# The user's temporary folder as Wine names it (%TEMP%).
temp_dir=$(winepath -u "$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -d "$temp_dir" ] || { echo "FAIL: no temporary folder in $WINEPREFIX ($temp_dir)" >&2; exit 1; }
temp_log_dir="${temp_dir%/}/com.zentick.desktop-clock"
cleanup() {
  rm -rf "$work" "$state_dir" "$profile_dir" "$temp_log_dir"
  wine reg delete "$run_key" /v Zentick /f >/dev/null 2>&1
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL [$case_name]: $*" >&2; failures=$((failures + 1)); }
sentence='Zentick 需要 Microsoft Edge WebView2 Runtime 才能显示。请从 https://developer.microsoft.com/microsoft-edge/webview2/ 下载安装或更新后重新启动 Zentick。'
run_value() { wine reg query "$run_key" /v Zentick 2>/dev/null | tr -d '\r' | grep Zentick; }

# The user's things as a previous run left them.
seed_user_state() {
  rm -rf "$state_dir" "$profile_dir" "$temp_log_dir"
  mkdir -p "$state_dir"
  printf '{\n  "main": {\n    "width": 0,\n    "height": 0,\n    "x": 17,\n    "y": 23\n  }\n}' \
    >"$state_dir/.window-state.json"
  cp "$state_dir/.window-state.json" "$work/state.before"
  wine reg add "$run_key" /v Zentick /t REG_SZ /d '"C:\\old\\zentick.exe" ' /f >/dev/null 2>&1
  run_value >"$work/run.before"
}

check_user_state_untouched() {
  cmp -s "$state_dir/.window-state.json" "$work/state.before" || fail "the state file changed"
  [ "$(run_value)" = "$(cat "$work/run.before")" ] || fail "the autostart entry changed: $(run_value)"
  # The folder holds the program's log, and no web view profile.
  local extra
  [ -d "$profile_dir" ] || return 0
  extra=$(ls -A "$profile_dir" 2>/dev/null | grep -v '^zentick\.log$')
  [ -z "$extra" ] || fail "a web view profile was created in $profile_dir: $extra"
}

# The log a user can send: the start, why it stopped, the exit; in that order.
check_log() {
  local log=$2 at=0 line found
  [ -f "$log" ] || { fail "no log in $log"; return; }
  for wanted in "start Zentick" "$1" "exit with status 101"; do
    found=$(tail -n +$((at + 1)) "$log" | grep -n -F -m1 -- "$wanted" | cut -d: -f1)
    [ -n "$found" ] || { fail "the log lacks \"$wanted\" after line $at: $(cat "$log")"; return; }
    at=$((at + found))
  done
}

# Runs the program from folder $1 until it ends; the message box, once up, is answered.
run_to_message_box() {
  local folder=$1 pid window=""
  (cd "$folder" && WINEDEBUG=-all,err+module,+msgbox,+loaddll exec timeout 60 wine ./zentick.exe \
    </dev/null >/dev/null 2>"$work/stderr") &
  pid=$!
  for _ in $(seq 200); do
    grep -q 'MSGBOX_OnInit' "$work/stderr" 2>/dev/null &&
      window=$(xdotool search --onlyvisible --name '^Zentick$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -n "$window" ]; then
    # A real key press (XTEST) on the focused box: a synthetic one (XSendEvent) leaves Wine
    # believing the key is still down, and every later message box would close at once.
    for _ in 1 2 3; do
      xdotool windowfocus "$window" 2>/dev/null
      xdotool key Return
      for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
    done
  else
    fail "no message box titled Zentick appeared"
  fi
  wait "$pid"
  status=$?
  tr -d '\r' <"$work/stderr" >"$work/stderr.txt"
}

if [ "$mode" = none ]; then
  case_name="no SDK"
  timeout 60 wine "$exe" </dev/null >/dev/null 2>"$work/stderr"
  status=$?
  message=$(grep -v '^[0-9a-f]*:err:' "$work/stderr" | head -1 | tr -d '\r')
  expected="error while running zentick: this build has no web view: the WebView2 SDK was not available when it was built"
  [ "$status" -eq 101 ] || fail "exit status $status, wanted 101"
  [ "$message" = "$expected" ] || fail "stderr said: $message"
  ((failures)) && { cat "$work/stderr" >&2; exit 1; }
  echo "zentick.exe without the SDK stopped at the web view with status 101"
  exit 0
fi

# Case / program folder / whether the loader DLL must have been loaded / what the log says why /
# whether a file stands where the data folder would be.
cases=(
  "no loader DLL|lone|no|cannot load WebView2Loader.dll|no"
  "loader DLL but no runtime|shipped|yes|no WebView2 Runtime|no"
  "a data folder that cannot be written|shipped|yes|no WebView2 Runtime|yes"
)
mkdir -p "$work/lone"
cp "$exe" "$work/lone/"
for row in "${cases[@]}"; do
  IFS='|' read -r case_name folder loads why blocked <<<"$row"
  [ "$folder" = lone ] && folder="$work/lone" || folder=$(dirname "$exe")
  if [ "$loads" = yes ] && [ ! -f "$folder/WebView2Loader.dll" ]; then
    fail "WebView2Loader.dll is not beside $exe"
    continue
  fi
  seed_user_state
  log="$profile_dir/zentick.log"
  if [ "$blocked" = yes ]; then
    mkdir -p "$(dirname "$profile_dir")"
    echo "in the way" >"$profile_dir"
    log="$temp_log_dir/zentick.log"
  fi
  run_to_message_box "$folder"
  [ "$status" -eq 101 ] || fail "exit status $status, wanted 101"
  grep -qF "$sentence" "$work/stderr.txt" || fail "stderr lacks the runtime sentence"
  # The box's own text, as Wine traces it (non-ASCII escaped): the runtime and its installer.
  box=$(grep 'MSGBOX_OnInit' "$work/stderr.txt")
  for part in 'Microsoft Edge WebView2 Runtime' 'https://developer.microsoft.com/microsoft-edge/webview2/'; do
    [[ "$box" == *"$part"* ]] || fail "the message box does not say $part: $box"
  done
  # Where the log went, when it could not go to the data folder: "日志保存在 C:\..." (the trace
  # escapes non-ASCII and cuts the text short; the log's own place is checked below).
  said_where='\65e5\5fd7\4fdd\5b58\5728 C:'
  if [ "$blocked" = yes ]; then
    [[ "$box" == *"$said_where"* ]] || fail "the message box does not say where the log went: $box"
    [ "$(cat "$profile_dir")" = "in the way" ] || fail "the file in the data folder's place changed"
  elif [[ "$box" == *"$said_where"* ]]; then
    fail "the message box names a log that is where it always is: $box"
  fi
  loaded=no
  grep -q 'Loaded.*WebView2Loader.dll' "$work/stderr.txt" && loaded=yes
  [ "$loaded" = "$loads" ] || fail "WebView2Loader.dll loaded: $loaded, wanted $loads"
  check_user_state_untouched
  check_log "$why" "$log"
  ((failures)) && cat "$work/stderr.txt" >&2
done
((failures)) && exit 1
echo "zentick.exe without a WebView2 Runtime: message box, sentence on stderr, status 101, in ${#cases[@]} cases"
