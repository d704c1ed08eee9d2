#!/usr/bin/env bash
# The reader's date fields in the native window under Xvfb, and a reload after
# the page's process failed. A Meta return is opened and each of the reader's
# date fields (From, To and Go to Time) opened on its calendar and closed many
# times: every calendar opens on the month of the thread's first message (the
# To date on its last) and offers only the days from the first to the last,
# and no page failure is logged meanwhile. Then the web process is killed from
# outside: the program logs the failure and reloads the page, which comes back
# to Alice's reader without a click. Pictures of an open calendar and of the
# page after the reload are kept as test artefacts.
#   tests/native/datefields_test.sh path/to/zarvo SOURCE_FOLDER ARTEFACT_FOLDER
# Exit code 77 (skipped) only when xvfb-run is missing.
set -uo pipefail
zarvo="$1"
source_dir="$2"
artefacts="$3"
here="$(cd "$(dirname "$0")" && pwd)"

xvfb_tools=()
source "$here/under_xvfb.sh"
mkdir -p "$artefacts"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

picture="$artefacts/datefields-native"
rm -f "$picture"-*.png
returns="$work/returns"
mkdir -p "$returns"
made="$(/usr/bin/python3 "$source_dir/tests/fixtures/sidebar_returns.py" "$returns" unused)"
meta_zip="${made%%$'\n'*}"
printf '{"dialog_open": ["%s"]}' "$meta_zip" >"$work/dialog-script.json"
sed "s|@PICTURE_PATH@|$picture|" "$here/datefields.js" >"$work/datefields.js"
data="$work/data"
log="$data/logs/diagnostics.log"
HOME="$work/home" ZARVO_TEST_DATA_ROOT="$data" ZARVO_TEST_PAGE_SCRIPT="$work/datefields.js" \
  ZARVO_DIALOG_SCRIPT="$work/dialog-script.json" "$zarvo" >"$work/window.out" 2>&1 &
pid=$!
# step STEP [SECONDS]: the page's line of that step, once it is written.
step() {
  local _
  for _ in $(seq $((${2:-120} * 5))); do
    grep -q "\"phase\":\"dateFields\",\"step\":\"$1\"" "$log" 2>/dev/null && break
    grep -q '"phase":"dateFields","step":"error"' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  grep "\"phase\":\"dateFields\",\"step\":\"$1\"" "$log" 2>/dev/null | tail -n 1
}
# web_processes PID: the web processes among the program's descendants (the
# page's, and any that WebKit keeps ready beside it).
web_processes() {
  local child
  for child in $(pgrep -P "$1"); do
    [[ "$(cat "/proc/$child/comm" 2>/dev/null)" == WebKitWebProces* ]] && echo "$child"
    web_processes "$child"
  done
}

fields="$(step fields 240)"
if [[ -z $fields ]]; then
  fail "the page never opened its date fields: $(grep '"step":"error"' "$log"); output: $(tail -n 20 "$work/window.out")"
else
  [[ -z "$(grep rendererProcessFailed "$log")" ]] || fail "the page failed while its date fields opened: $(grep rendererProcessFailed "$log")"
  python3 - "${fields#*] }" <<'PY' || fail "the date fields: see above"
import json, sys
note = json.loads(sys.argv[1])
fields = note["fields"]
# Alice's messages run from 28 February to 2 April 2023, in UTC, the case's zone.
for label, month, days, first, last in (
    ("From date", "February 2023", 28, "2023-02-28", "2023-02-28"),
    ("To date", "April 2023", 30, "2023-04-01", "2023-04-02"),
    ("Time", "February 2023", 28, "2023-02-28", "2023-02-28"),
):
    field = fields[label]
    assert field["type"] == "text", (label, field)
    assert field["months"] == [month], (label, field["months"])
    assert field["inside"], (label, "the calendar reaches outside the window")
    assert (field["shownDays"], field["first"], field["last"]) == (days, first, last), (label, field)
assert fields["From date"]["picture"], "no picture of the open calendar"
assert note["picked"] == "2023-02-28" and note["shown"] == "02/28/2023", note
PY
fi

if [[ -n "$(step crash 60)" ]]; then
  web="$(web_processes "$pid")"
  if [[ -z $web ]]; then
    fail "no web process under the program"
  else
    # shellcheck disable=SC2086 # one pid a line
    kill -KILL $web
    reloaded="$(step reloaded 120)"
    grep -q '"phase":"rendererProcessFailed".*"action":"reload"' "$log" || fail "no page failure with a reload logged: $(grep rendererProcessFailed "$log")"
    python3 - "${reloaded#*] }" <<'PY' || fail "the page after the reload: see above"
import json, sys
note = json.loads(sys.argv[1])
assert note["profileListed"] and note["profilePage"], ("the case or its profile did not come back", note)
assert note["readerRows"] > 0 and note["filtersOpen"] is not None, ("the reader did not come back", note)
assert note["picture"], note
PY
  fi
fi
for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill "$pid" 2>/dev/null
wait "$pid"
((failures == 0)) || { cp "$log" "$artefacts/datefields-native-diagnostics.log"; tail -n 30 "$work/window.out"; }
[[ $failures == 0 ]] && echo "date field pictures: $picture-calendar.png $picture-reloaded.png"
exit $((failures > 0))
