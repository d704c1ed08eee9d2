#!/usr/bin/env bash
# The reader's and the sidebar's date fields in the native window under Xvfb,
# and a reload after the page's process failed. A Meta return is opened and
# each of the reader's date fields (From, To and Go to Time) opened on its
# calendar and closed many times: every calendar opens on the month of the
# thread's first message (the To date on its last) and offers only the days
# from the first to the last. The sidebar's Start and End open theirs on the
# first and the last month of the profiles' dates, and no page failure is
# logged meanwhile. Then the web process is killed from
# outside: the program logs the failure and reloads the page, which comes back
# to Alice's reader without a click. There an AT&T return is opened and the
# cellular map's date fields (the Records' Start and End, the heat map's
# period) opened many times the same way, and no page failure but the one
# caused is logged. Pictures of the open calendars and of the page after the
# reload are kept as test artefacts.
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
/usr/bin/python3 "$source_dir/tests/fixtures/carrier_returns.py" "$returns/carriers"
printf '{"dialog_open": ["%s", "%s"]}' "$meta_zip" "$returns/carriers/att" >"$work/dialog-script.json"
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
# The sidebar's range filters by every date the profile holds: Alice's run
# from 2 January 1990 to the return's 1 February 2024.
for label, month, days, first, last in (
    ("Start", "January 1990", 31, "1990-01-02", "1990-01-31"),
    ("End", "February 2024", 29, "2024-02-01", "2024-02-01"),
):
    field = fields[label]
    assert field["months"] == [month], (label, field["months"])
    assert field["inside"], (label, "the calendar reaches outside the window")
    assert (field["shownDays"], field["first"], field["last"]) == (days, first, last), (label, field)
assert fields["sidebarPicture"], "no picture of the sidebar's open calendar"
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
    cellular="$(step cellular 240)"
    [[ -z "$(grep rendererProcessFailed "$log" | grep -v '"action":"reload"')" ]] || fail "the page failed again: $(grep rendererProcessFailed "$log")"
    [[ "$(grep -c rendererProcessFailed "$log")" == 1 ]] || fail "more page failures than the one caused: $(grep rendererProcessFailed "$log")"
    python3 - "${cellular#*] }" <<'PY' || fail "the cellular map's date fields: see above"
import json, sys
fields = json.loads(sys.argv[1])["fields"]
# The AT&T records run from 1 to 5 March 2024.
for label in ("Start", "End", "Heat From", "Heat To"):
    field = fields[label]
    assert field["months"] == ["March 2024"], (label, field["months"])
    assert field["inside"], (label, "the calendar reaches outside the window")
    assert (field["shownDays"], field["enabled"], field["first"], field["last"]) == (31, 5, "2024-03-01", "2024-03-05"), (label, field)
assert fields["picture"], "no picture of the heat map's open calendar"
PY
  fi
fi
for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill "$pid" 2>/dev/null
wait "$pid"
((failures == 0)) || { cp "$log" "$artefacts/datefields-native-diagnostics.log"; tail -n 30 "$work/window.out"; }
[[ $failures == 0 ]] && echo "date field pictures: $picture-calendar.png $picture-sidebar-calendar.png $picture-reloaded.png $picture-heat-calendar.png"
exit $((failures > 0))
