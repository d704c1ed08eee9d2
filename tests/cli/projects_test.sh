#!/usr/bin/env bash
# Drives the saved-project list, the projects' location, the working-file and
# the bookmark-key commands through `zarvo call`, and the refusal to clear
# working files while a back-end task runs through `zarvo --serve` with a
# sleeping stand-in back end.
source "$(dirname "$0")/serve_start.sh"
source "$(dirname "$0")/common.sh"
built="$zarvo"
projects="$work/projects"
export P="$projects"
mkdir -p "$projects" "$ZARVO_TEST_DATA_ROOT"
printf '%s' "$projects" >"$ZARVO_TEST_DATA_ROOT/saved-projects-location.txt"

# project FILE ID UPDATED [SNAPSHOT [METADATA-EXTRA]]
project() {
  printf '{"snapshot":%s,"metadata":{"id":"%s","name":"Case %s","createdAt":"2023-12-01T00:00:00Z","updatedAt":"%s","sourcePaths":["/r/%s.zip"],"providerCount":1,"profileCount":2%s}}' \
    "${4:-null}" "$2" "$2" "$3" "$2" "${5:-}" >"$projects/$1"
}

# list: the listing's reply, checked by the Python snippet in $1 (which sees
# the parsed list as `rows` and prints what is wrong).
list() {
  local out
  out="$("$zarvo" call --text list_saved_projects '{}' 2>"$work/stderr")" ||
    { fail "list_saved_projects" "$(cat "$work/stderr")"; return; }
  local problem
  problem="$(python3 -c "
import json, sys
rows = json.loads(sys.argv[1])
$1" "$out")"
  [[ -z "$problem" ]] || fail "list: $problem" "$out"
}

expect --text list_saved_projects '{}' 0 "[]" ""

project a.json a 2024-01-01T00:00:00Z '{"caseDetails":{"caseNumber":null},"big":[1,2,{"x":"y"}]}'
mkdir -p "$projects/a.data/stores"
head -c 600 /dev/zero >"$projects/a.data/stores/s.sqlite"
head -c 400 /dev/zero >"$projects/a.data/t.jsonl"
project b.json b 2024-02-01T00:00:00Z '{"caseDetails":{"caseNumber":" 42 "}}'
printf '{"id":"c"}' >"$projects/c.meta.json"
list '
keys = ["id","name","createdAt","updatedAt","sourcePaths","providerCount","profileCount","caseNumber","sizeBytes","jsonBytes"]
if [r["id"] for r in rows] != ["b", "a"]: print("order")
if any(list(r) != keys for r in rows): print("members", [list(r) for r in rows])
if [r["caseNumber"] for r in rows] != ["42", ""]: print("case numbers")
b, a = rows
import os
if a["jsonBytes"] != os.path.getsize(os.environ["P"] + "/a.json") or a["sizeBytes"] != a["jsonBytes"] + 1000: print("a sizes")
if b["sizeBytes"] != b["jsonBytes"]: print("b sizes")
if a["sourcePaths"] != ["/r/a.zip"] or a["providerCount"] != 1 or a["profileCount"] != 2: print("a members")
' 
[[ -f "$projects/a.meta.json" && -f "$projects/b.meta.json" ]] || fail "sidecars not written: $(ls "$projects")"
[[ ! -e "$projects/c.meta.json" ]] || fail "orphan sidecar kept"
[[ "$(ls "$projects" | sort | tr '\n' ' ')" == "a.data a.json a.meta.json b.json b.meta.json " ]] ||
  fail "folder after listing: $(ls "$projects")"
python3 - "$projects/b.meta.json" <<'PY' || fail "b's sidecar: $(cat "$projects/b.meta.json")"
import json, sys
m = json.load(open(sys.argv[1]))
assert m["caseNumber"] == "42" and m["id"] == "b" and len(m) == 10, m
PY

# A stale sidecar is passed over and written again; a fresh one (equal times
# count as fresh) is used when it has a case number, even a null one is not.
project a.json a 2024-01-01T00:00:00Z
touch -d 2020-01-01 "$projects/a.meta.json"
printf '{"id":"b","name":"From sidecar","createdAt":"c","updatedAt":"2024-02-01T00:00:00Z","sourcePaths":[],"providerCount":0,"profileCount":0,"caseNumber":"7"}' \
  >"$projects/b.meta.json"
touch -r "$projects/b.json" "$projects/b.meta.json"
project d.json d 2024-03-01T00:00:00.5Z '{"caseDetails":{"caseNumber":"9"}}'
printf '{"id":"d","name":"Sidecar d","createdAt":"c","updatedAt":"u","sourcePaths":[],"providerCount":0,"profileCount":0,"caseNumber":null}' \
  >"$projects/d.meta.json"
project e.json e 2024-03-01T00:00:00Z '{"caseDetails":{}}'
# Left out: what does not parse, other letter case, saves in progress, and
# every unreadable record.
printf '{"metadata":' >"$projects/bad.json"
project x.JSON x 2030-01-01T00:00:00Z
project x.pending x 2030-01-01T00:00:00Z
python3 - "$projects" <<'PY'
import sys
good = '"id":"{0}","name":"N","createdAt":"c","updatedAt":"2029-01-01T00:00:00Z","sourcePaths":[],'
for name, members in {
    "neg": good + '"providerCount":-1,"profileCount":0',
    "frac": good + '"providerCount":2.5,"profileCount":0',
    "twice": good + '"providerCount":1,"profileCount":0,"name":"M"',
    "numid": '"id":5,"name":"N","createdAt":"c","updatedAt":"u","sourcePaths":[],"providerCount":1,"profileCount":0',
    "noupd": '"id":"{0}","name":"N","createdAt":"c","sourcePaths":[],"providerCount":1,"profileCount":0',
}.items():
    open(f"{sys.argv[1]}/{name}.json", "w").write('{"metadata":{' + members.format(name) + '}}')
PY
# A reserved device name lists, but names no data folder.
project CON.json con 2023-06-01T00:00:00Z
mkdir -p "$projects/CON.data"
head -c 500 /dev/zero >"$projects/CON.data/f"
list '
# Compared byte by byte, "...:00Z" comes after "...:00.5Z".
if [r["id"] for r in rows] != ["e", "d", "b", "a", "con"]: print("order", [r["id"] for r in rows])
e, d, b, a, con = rows
if (a["name"], a["caseNumber"]) != ("Case a", ""): print("stale sidecar used for a")
if (b["name"], b["caseNumber"]) != ("From sidecar", "7"): print("fresh sidecar not used for b")
if (d["name"], d["caseNumber"]) != ("Case d", "9"): print("sidecar without a case number used for d")
if e["caseNumber"] != "": print("e case number")
if con["sizeBytes"] != con["jsonBytes"]: print("CON.data measured")
'
grep -q '"name":"Case a"' "$projects/a.meta.json" || fail "a's stale sidecar not written again"
grep -q '"caseNumber":"9"' "$projects/d.meta.json" || fail "d's sidecar: $(cat "$projects/d.meta.json")"
for name in bad neg frac twice numid noupd x; do
  [[ ! -e "$projects/$name.meta.json" ]] || fail "sidecar written for $name"
done
[[ -z "$(ls "$projects" | grep pending | grep -v '^x.pending$')" ]] || fail "pending files left: $(ls "$projects")"

# The location of the saved projects.
location_file="$ZARVO_TEST_DATA_ROOT/saved-projects-location.txt"
: >"$work/a-file"
for refused in "$work/a-file" "$work/missing" "" "   "; do
  expect set_saved_projects_location "{\"path\":\"$refused\"}" 1 "" "Choose an existing folder for saved projects."
done
[[ "$(cat "$location_file")" == "$projects" ]] || fail "refused paths changed the location file"
mkdir -p "$work/p"
expect --text set_saved_projects_location "{\"path\":\"  $work/p  \"}" 0 "$work/p" ""
[[ "$(od -c "$location_file")" == "$(printf '%s' "$work/p" | od -c)" ]] || fail "location file: $(od -c "$location_file")"
expect --text get_saved_projects_location '{}' 0 "$work/p" ""
expect --text list_saved_projects '{}' 0 "[]" ""
rm "$location_file"
expect --text get_saved_projects_location '{}' 0 "$HOME/Documents/Zarvo/saved-projects" ""
[[ -d "$HOME/Documents/Zarvo/saved-projects" ]] || fail "default folder not created"
expect set_saved_projects_location '{}' 1 "" "command set_saved_projects_location missing required key path"

# Working files.
temp="$TMPDIR/zarvo-$(id -u)"
mkdir -p "$temp/zarvodesk-media-transcode" "$temp/zarvodesk-parse-1"
printf 12345 >"$temp/zarvodesk-media-transcode/f"
printf 123 >"$temp/zarvodesk-meta-x"
printf 1234567 >"$temp/zarvodesk-parse-1/f"
printf 123456789 >"$temp/zarvodesk-Parse-2"
expect --text get_working_files_usage '{}' 0 \
  '{"checkpoints":7,"installer-files":0,"media-cache":0,"message-stores":0,"scratch":8}' ""
expect clear_working_files '{"scopes":[]}' 0 0 ""
expect clear_working_files '{"scopes":["scratch","Scratch"]}' 1 "" "Unknown working file scope: Scratch"
[[ ! -e "$temp/zarvodesk-meta-x" && ! -e "$temp/zarvodesk-media-transcode" ]] || fail "scratch entries kept"
expect clear_working_files '{"scopes":["checkpoints","checkpoints"]}' 0 7 ""
[[ -f "$temp/zarvodesk-Parse-2" ]] || fail "an entry of another letter case was removed"
expect clear_working_files '{"scopes":"scratch"}' 1 "" \
  'invalid args `scopes` for command `clear_working_files`: invalid type: string "scratch", expected a sequence'

# Without a test data root the shell's own per-user folder holds the web
# view's data (the front end's settings): it is never offered for deletion.
shell_folder="$HOME/.local/share/com.vemo.zarvodesk"
mkdir -p "$shell_folder/main-software-video"
head -c 1234 /dev/zero >"$shell_folder/main-software-video/storage"
usage="$(env -u ZARVO_TEST_DATA_ROOT -u XDG_DATA_HOME "$zarvo" call --text get_working_files_usage '{}' 2>&1)"
[[ "$usage" == *'"installer-files":0'* ]] || fail "usage without a test data root: $usage"
cleared="$(env -u ZARVO_TEST_DATA_ROOT -u XDG_DATA_HOME "$zarvo" call clear_working_files '{"scopes":["installer-files"]}' 2>&1)"
[[ "$cleared" == 0 && -f "$shell_folder/main-software-video/storage" ]] || fail "installer-files cleared: $cleared"

# The bookmark keys' commands: with no window no key is seen, but the
# shortcuts and the switches are read and refused as in the window.
expect set_bookmark_shortcuts '{"shortcuts":[["B",66,true,false,false],{"categoryId":"B","vk":66,"ctrl":true,"alt":false,"shift":false,"other":1}]}' 0 null ""
expect set_bookmark_shortcuts '{"shortcuts":[]}' 0 null ""
expect set_bookmark_shortcuts '{"shortcuts":[{"categoryId":"A","vk":49,"ctrl":true,"alt":false}]}' 1 "" \
  'invalid args `shortcuts` for command `set_bookmark_shortcuts`: missing field `shift`'
expect set_bookmark_shortcuts '{"shortcuts":[["A",-1,true,false,false]]}' 1 "" \
  'invalid args `shortcuts` for command `set_bookmark_shortcuts`: invalid value: integer `-1`, expected u32'
expect capture_bookmark_shortcut '{"active":true}' 0 null ""
expect set_reader_keys '{"active":false}' 0 null ""
expect set_reader_keys '{"active":"yes"}' 1 "" \
  'invalid args `active` for command `set_reader_keys`: invalid type: string "yes", expected a boolean'
expect capture_bookmark_shortcut '{}' 1 "" "command capture_bookmark_shortcut missing required key active"

# While a back-end task runs in the same process, clearing is refused.
mkdir -p "$work/app/resources/backend" "$work/app/resources/python/bin"
cp "$built" "$work/app/zarvo"
ln -s /usr/bin/python3 "$work/app/resources/python/bin/python3"
cat >"$work/app/resources/backend/backend_bridge.py" <<'PY'
import os, time
open(os.environ["TMPDIR"] + "/backend-started", "w").close()
time.sleep(60)
PY
"$work/app/zarvo" --serve --port 0 >"$work/serve-out" 2>"$work/serve-err" &
serve_pid=$!
line="$(wait_for_serve_line "$work/serve-out")"
PYTHONPATH="$(dirname "$0")" python3 - "${line#Zarvo automation: }" "$temp/backend-started" <<'PY' || failures=$((failures + 1))
import os, sys, threading, time
from serve_call import serve_caller
call = serve_caller(sys.argv[1], timeout=30)

parse = {}
worker = threading.Thread(target=lambda: parse.update(answer=call("parse_workbook", '{"path":"x"}')))
worker.start()
for _ in range(300):
    if os.path.exists(sys.argv[2]):
        break
    time.sleep(0.1)
problems = []
refusal = (400, "Finish or cancel the running task before clearing working files.")
for scopes in ("[]", '["Scratch"]'):
    got = call("clear_working_files", '{"scopes":%s}' % scopes)
    if got != refusal:
        problems.append(f"while the task runs {scopes}: {got}")
call("cancel_parse", "{}")
worker.join(30)
if parse.get("answer") != (400, "Operation canceled."):
    problems.append(f"parse: {parse.get('answer')}")
got = call("clear_working_files", '{"scopes":[]}')
if got != (200, "0"):
    problems.append(f"after the task: {got}")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null

echo "cli projects: $failures failed"
exit $((failures > 0))
