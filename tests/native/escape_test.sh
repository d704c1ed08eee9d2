#!/usr/bin/env bash
# Escape over the message reader in the native window under Xvfb: with the
# Reparse dialog, then Files Not Read, open over the reader, Escape typed with
# xdotool closes the dialog and leaves the reader open. The program takes the
# key while the reader is open and sends it to the page as the reader key
# "exit", which goes to the dialog on top.
#   tests/native/escape_test.sh path/to/zarvo
# Exit code 77 (skipped) only when xvfb-run or xdotool is missing.
set -uo pipefail
zarvo="$1"
here="$(cd "$(dirname "$0")" && pwd)"

xvfb_tools=(xdotool)
source "$here/under_xvfb.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

meta_zip="$(/usr/bin/python3 "$here/../fixtures/sidebar_returns.py" "$work/returns" unused | sed -n 1p)"
printf '{"dialog_open": ["%s"]}\n' "$meta_zip" >"$work/dialog-script.json"
data="$work/data"
log="$data/logs/diagnostics.log"
HOME="$work/home" ZARVO_TEST_DATA_ROOT="$data" ZARVO_TEST_PAGE_SCRIPT="$here/escape.js" ZARVO_DIALOG_SCRIPT="$work/dialog-script.json" \
  "$zarvo" >"$work/window.out" 2>&1 &
pid=$!

# escape_over NAME: once the page has the dialog open, gives the window the keyboard and types Escape.
escape_over() {
  local _ window
  for _ in $(seq 900); do
    grep -q "\"ready\":\"$1\"" "$log" 2>/dev/null && break
    grep -q '"step":"failed"' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  grep -q "\"ready\":\"$1\"" "$log" 2>/dev/null || { fail "the page never opened $1: $(grep escapeHarness "$log" 2>/dev/null)"; return 1; }
  window="$(xdotool search --sync --onlyvisible --name '^Zarvo' | head -n 1)"
  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers Escape
}
escape_over reparse && escape_over unread
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill "$pid" 2>/dev/null
wait "$pid"
code=$?
[[ $code == 0 ]] || fail "the program ended with code $code: $(tail -n 20 "$work/window.out")"

for name in reparse unread; do
  grep -qF "\"step\":\"after\",\"dialog\":\"$name\",\"dialogOpen\":false,\"readerOpen\":true" "$log" 2>/dev/null ||
    fail "after Escape over $name: $(grep -F "\"dialog\":\"$name\"" "$log" 2>/dev/null)"
done
exits="$(grep -cF '"event":"reader-key","payload":"exit"' "$log" 2>/dev/null)"
[[ $exits == 2 ]] || fail "$exits Escapes came as the reader key exit, not 2"
exit $((failures > 0))
