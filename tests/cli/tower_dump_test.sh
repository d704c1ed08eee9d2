#!/usr/bin/env bash
# The tower-dump window's commands through `zarvo call` and one `zarvo --serve`,
# against a stand-in bridge script: the refused actions, the store lists, the
# hand-over to the back end and its lock, and the handset lookup.
set -uo pipefail
source "$(dirname "$0")/standin_backend.sh"
source "$(dirname "$0")/serve_start.sh"
source_root="$2"
export STANDIN_LOG="$work/standin"
mkdir -p "$STANDIN_LOG"

# The stand-in keeps each request file's text and mode and answers by the
# store's name.
cat >"$work/app/resources/backend/backend_bridge.py" <<'PY'
import json, os, sys, time
log = os.environ["STANDIN_LOG"]
flag, path = sys.argv[1:]
text = open(path, encoding="utf-8").read()
with open(log + "/requests", "a") as out:
    out.write(json.dumps({"flag": flag, "path": path, "mode": oct(os.stat(path).st_mode & 0o777), "text": text}) + "\n")
store = json.loads(text).get("store", "")
if store.endswith("exit3"):
    sys.stderr.write("broke\n")
    sys.exit(3)
if store.endswith("wait"):
    open(log + "/started", "w").close()
    while not os.path.exists(log + "/release"):
        time.sleep(0.05)
print(json.dumps({"__event": "tower_dump_progress", "file": "a.csv"}), flush=True)
if store.endswith("notok"):
    print(json.dumps({"ok": False}))
elif store.endswith("notjson"):
    print("{not json")
else:
    print(json.dumps({"ok": True, "first": 1}))
    print('{"z": 1, "ok": true, "store": %s}' % json.dumps(store))
PY

# call NAME JSON: sets out, code, events and err (the rest of standard error
# but the runner's own lines).
call() {
  out="$("$zarvo" call --text "$1" "$2" 2>"$work/stderr")"
  code=$?
  events="$(grep '^event ' "$work/stderr")"
  err="$(grep -v -e '^event ' -e '^\[zarvo\] ' -e '^$' "$work/stderr")"
}
# answers NAME JSON CODE TEXT: the call exits with CODE and prints TEXT
# (the reply on success, the error otherwise).
answers() {
  call "$1" "$2"
  local got="$out"
  [[ "$3" == 0 ]] || got="$err"
  [[ "$code" == "$3" && "$got" == "$4" ]] || fail "$1 $2: exit $code, got $got (want $3, $4)"
}
requests() { cat "$STANDIN_LOG/requests" 2>/dev/null; }
requests_made() { [[ -f "$STANDIN_LOG/requests" ]] && wc -l <"$STANDIN_LOG/requests" || echo 0; }
tower() { answers tower_dump "{\"action\":\"$1\",\"args\":$2}" "${@:3}"; }

stores="$work/stores"
mkdir -p "$stores" "$work/folder"
touch "$stores/present.sqlite"

# Refusals come before any file or process work.
tower Read '{"store":"s"}' 1 "Unknown tower dump action: Read"
tower read '{"store":" \u3000 ","paths":["a.csv"]}' 1 "No tower dump store was named."
tower read '{"store":"s","paths":[5,null]}' 1 "No files were given."
tower read '{"store":5,"paths":["a.csv"]}' 1 "No tower dump store was named."
tower describe '{}' 1 "No tower dump store was named."
tower detect '{"paths":"a.csv"}' 1 "No files were given."
tower forget '{"store":"s","sections":[1.5,"2"]}' 1 "Nothing was named to remove."
tower forget '{"store":" ","sections":[1]}' 1 "Nothing was named to remove."
tower clear "{\"store\":\"$stores/missing.sqlite\"}" 1 "There are no tower dump records to remove."
tower clear "{\"store\":\"$stores\"}" 1 "There are no tower dump records to remove."
tower export "{\"store\":\"$stores/missing.sqlite\",\"folder\":\"$work/folder\"}" 1 \
  "There are no tower dump records to export."
tower export "{\"store\":\"$stores/present.sqlite\",\"folder\":\" \"}" 1 "No folder was chosen."
tower export "{\"store\":\"$stores/present.sqlite\"}" 1 "No folder was chosen."
answers tower_dump '{"action":"read"}' 1 "command tower_dump missing required key args"
# A store that is not there yet is described, and listed, as empty.
tower describe "{\"store\":\"$stores/missing.sqlite\",\"paths\":[\"a.csv\"]}" 0 \
  '{"cells":[],"cells_placed":0,"conflicts":[],"files":[],"identities":{"conflicts":0,"resolved":0},"locations":[],"ok":true,"section_cells":{},"sections":[],"totals":{"devices":0,"records":0},"unplaced_sections":[]}'
tower imsis "{\"store\":\"$stores/missing.sqlite\",\"devices\":[\"a\"]}" 0 "{}"
tower precision_values "{\"store\":\"$stores\"}" 0 "{}"
[[ "$(requests_made)" == 0 ]] || fail "a refused action started the back end: $(requests)"

# Two new stores, named in the stores folder, neither made yet.
call tower_dump '{"action":"new_store","args":null}'
first="$out"
call tower_dump '{"action":"new_store","args":{}}'
second="$out"
pattern="^$ZARVO_TEST_DATA_ROOT/tower-dump-stores/tower-dump-[1-9][0-9]*\\.sqlite\$"
[[ "$first" =~ $pattern && "$second" =~ $pattern && "$first" != "$second" ]] ||
  fail "new stores: $first $second"
[[ -d "$ZARVO_TEST_DATA_ROOT/tower-dump-stores" && -z "$(ls "$ZARVO_TEST_DATA_ROOT/tower-dump-stores")" ]] ||
  fail "stores folder: $(ls -la "$ZARVO_TEST_DATA_ROOT/tower-dump-stores" 2>&1)"

# The store lists on a store made from the schema.
/usr/bin/python3 - "$source_root/backend/schema/tower_dump.sql" "$stores/dump.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[2])
db.executescript(open(sys.argv[1]).read())
rows = [
    ("vzw", 9.6, None), ("vzw", 10.4, None), ("vzw", 4, "low"), ("vzw", 0, "high"), ("vzw", 0, "High"),
    ("vzw", 0, "ßure"), ("vzw", 0, None), ("vzw", 10, "x"), ("att", 0, "high"), ("att", None, None),
]
db.executemany("INSERT INTO records (section_id, kind, carrier, est_lat, est_lon, est_m, est_conf) "
               "VALUES (1, 'tower', ?, 40.7, -74.0, ?, ?)", rows)
db.execute("INSERT INTO records (section_id, kind, carrier, est_m) VALUES (1, 'tower', 'vzw', 50)")
imsis = [("d1", "311480000000001"), ("d1", "310150000000002"), ("d1", "311480000000001"), ("d1", "-1"),
         ("d1", ""), ("d1", None), ("d2", "-1"), ("d2", None), ("d3", "310260000000003")]
db.executemany("INSERT INTO records (section_id, kind, carrier, device, imsi) VALUES (2, 'area', 'tmo', ?, ?)", imsis)
db.commit()
PY
tower precision_values "{\"store\":\"$stores/dump.sqlite\"}" 0 \
  '{"att":[{"count":2,"key":"Accuracy unknown"}],"vzw":[{"count":1,"key":"4 m"},{"count":3,"key":"10 m"},{"count":2,"key":"High"},{"count":1,"key":"SSure"},{"count":1,"key":""}]}'
tower imsis "{\"store\":\"$stores/dump.sqlite\",\"devices\":[\"d1\",\"d2\",\"d3\",7,\"d1\"]}" 0 \
  '{"d1":["310150000000002","311480000000001"],"d3":["310260000000003"]}'
tower precision_values "{\"store\":\"$stores/present.sqlite\"}" 1 "no such table: records"

# The search: two devices, one seen at both places, one at the first only.
/usr/bin/python3 - "$source_root/backend/schema/tower_dump.sql" "$stores/search.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[2])
db.executescript(open(sys.argv[1]).read())
db.execute("INSERT INTO files VALUES (1, 'dump.csv')")
rows = [(1, 1, "5551234", "2024-03-01T10:10:00Z"), (2, 2, "5551234", "2024-03-01T12:20:00Z"),
        (3, 1, "5559999", "2024-03-01T10:30:00Z")]
db.executemany("INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, at_utc) "
               "VALUES (?, ?, 1, ?, 'number', 'tower', 'att', ?)", rows)
db.commit()
PY
place_a='{"id":"A","latitude":40.7,"longitude":-74.0,"radius_m":500,"from_utc":"2024-03-01T10:00:00Z","to_utc":"2024-03-01T11:00:00Z","sections":[1]}'
place_b='["B",40.8,-74.1,500,"2024-03-01T12:00:00Z","2024-03-01T13:00:00Z",[2]]'
search() { tower search "{\"store\":\"$stores/search.sqlite\",\"locations\":[$place_a,$place_b]$1}" "${@:2}"; }
both='{"apns":[],"device":"5551234","device_from":"number","imsis":[],"matched_as":null,"models":[],"places":[{"carriers":["att"],"first_utc":"2024-03-01T10:10:00Z","hits":1,"id":"A","last_utc":"2024-03-01T10:10:00Z","via":["dumped"]},{"carriers":["att"],"first_utc":"2024-03-01T12:20:00Z","hits":1,"id":"B","last_utc":"2024-03-01T12:20:00Z","via":["dumped"]}]}'
one='{"apns":[],"device":"5559999","device_from":"number","imsis":[],"matched_as":null,"models":[],"places":[{"carriers":["att"],"first_utc":"2024-03-01T10:30:00Z","hits":1,"id":"A","last_utc":"2024-03-01T10:30:00Z","via":["dumped"]}]}'
counted='"locations":[{"considered":2,"devices":2,"hits":2,"id":"A","unknown":0},{"considered":1,"devices":1,"hits":1,"id":"B","unknown":0}]'
histogram='"counts":[{"devices":1,"places":1},{"devices":1,"places":2}]'
search '' 0 "{$histogram,\"devices\":[$both],$counted,\"matched\":1,\"ok\":true}"
search ',"min_locations":1' 0 "{$histogram,\"devices\":[$both,$one],$counted,\"matched\":2,\"ok\":true}"
# The array form of the request, facing only; a cell position of four
# members, two null. The records name no cell, so nothing places them.
tower search "[\"$stores/search.sqlite\",[[\"P\",1,2,3,\"2024\",\"2025\",[1],{\"att:1\":[12.5,45.0,null,null]}]],true]" 0 \
  '{"counts":[],"devices":[],"locations":[{"considered":2,"devices":0,"hits":0,"id":"P","unknown":2}],"matched":0,"ok":true}'
# Refused requests name their fault; a store that is not there comes after.
tower search '{}' 1 'The search was not understood: `store` is missing'
tower search 'null' 1 'The search was not understood: the request must be a search given as an object or an array, not null'
tower search "{\"store\":\"$stores/missing.sqlite\",\"locations\":[]}" 1 "There are no tower dump records to search yet."
tower search '{"store":"s","locations":[],"min_locations":2.0}' 1 \
  'The search was not understood: `min_locations` must be a whole number from 0 to 18446744073709551615, not the number 2.0 (not an integer)'
tower search '{"store":"s","locations":[],"min_locations":-1}' 1 \
  'The search was not understood: `min_locations` is out of range: -1'
tower search '{"store":"s","locations":[],"facing_only":null}' 1 \
  'The search was not understood: `facing_only` must be true or false, not null'
tower search '["s",[["P",1,2,3,"a","z",[1],{"att:1":[12.5,45.0]}]]]' 1 \
  'The search was not understood: `locations[0].cells["att:1"]` has 2 elements, but a cell position has 4 members'

# The hand-over: the script's last line is the answer, as it wrote it, and its
# progress line one event; the request file is private, compact and gone.
tower read "{\"store\":\"$stores/new.sqlite\",\"paths\":[\"a.csv\",3,\"b.csv\"],\"returns\":null}" 0 \
  "{\"z\": 1, \"ok\": true, \"store\": \"$stores/new.sqlite\"}"
[[ "$events" == 'event tower-dump-progress {"__event":"tower_dump_progress","file":"a.csv"}' ]] ||
  fail "progress events: $events"
tower describe "{\"store\":\"$stores/present.sqlite\"}" 0 \
  "{\"z\": 1, \"ok\": true, \"store\": \"$stores/present.sqlite\"}"
tower detect '{"paths":["x.csv"]}' 0 '{"z": 1, "ok": true, "store": ""}'
tower forget '{"store":"s","sections":[3,4.0,"x",-2,9223372036854775808]}' 0 '{"z": 1, "ok": true, "store": "s"}'
tower clear "{\"store\":\"$stores/present.sqlite\"}" 0 \
  "{\"z\": 1, \"ok\": true, \"store\": \"$stores/present.sqlite\"}"
tower export "{\"action\":\"other\",\"store\":\"$stores/present.sqlite\",\"folder\":\"$work/folder\",\"records\":[1,2],\"places\":{\"c\":{\"latitude\":1.5}}}" 0 \
  "{\"z\": 1, \"ok\": true, \"store\": \"$stores/present.sqlite\"}"
tower read '{"store":"notok","paths":["a"]}' 1 "The files could not be read."
call tower_dump '{"action":"read","args":{"store":"notjson","paths":["a"]}}'
[[ $code == 1 && "${err##*$'\n'}" == "The tower dump could not be read or written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] ||
  fail "not JSON: $code $err"
grep -qF "The reader's answer was not understood: " "$ZARVO_TEST_DATA_ROOT/logs/errors.log" || fail "not JSON: nothing in the error log"
tower read '{"store":"exit3","paths":["a"]}' 1 \
  "The tower dump could not be read or written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support."
/usr/bin/python3 - "$STANDIN_LOG/requests" "$TMPDIR/zarvo-$(id -u)" "$stores" "$work/folder" <<'PY' || fail "requests"
import json, os, re, sys
log, private, stores, folder = sys.argv[1:]
seen = [json.loads(line) for line in open(log)]
want = [
    {"action": "read", "paths": ["a.csv", "b.csv"], "returns": None, "store": stores + "/new.sqlite"},
    {"action": "describe", "paths": [], "returns": [], "store": stores + "/present.sqlite"},
    {"action": "detect", "paths": ["x.csv"]},
    {"action": "forget", "sections": [3, -2], "store": "s"},
    {"action": "clear", "store": stores + "/present.sqlite"},
    {"action": "export", "folder": folder, "places": {"c": {"latitude": 1.5}}, "records": [1, 2],
     "store": stores + "/present.sqlite"},
]
problems = []
for got, wanted in zip(seen, want):
    text = got["text"]
    if text != json.dumps(wanted, separators=(",", ":"), sort_keys=True, ensure_ascii=False):
        problems.append(f"request {text}")
for got in seen:
    if got["flag"] != "--tower-dump" or got["mode"] != "0o600":
        problems.append(f"flag or mode {got}")
    if not re.fullmatch(re.escape(private) + r"/zarvo-tower-dump-[1-9][0-9]*\.json", got["path"]):
        problems.append(f"request file {got['path']}")
    if os.path.exists(got["path"]):
        problems.append(f"left behind {got['path']}")
if len(seen) != 9 or len({got["path"] for got in seen}) != 9:
    problems.append(f"{len(seen)} requests")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY

# One program: a store is not copied into a saved project while a hand-over
# runs, and is once it has ended; the handset table is read once.
projects="$work/projects"
mkdir -p "$projects" "$ZARVO_TEST_DATA_ROOT"
printf '%s' "$projects" >"$ZARVO_TEST_DATA_ROOT/saved-projects-location.txt"
cp "$stores/dump.sqlite" "$stores/saved.sqlite"
"$zarvo" --serve --port 0 >"$work/serve-out" 2>"$work/serve-err" &
serve_pid=$!
line="$(wait_for_serve_line "$work/serve-out")"
/usr/bin/python3 - "${line#Zarvo automation: }" "$STANDIN_LOG" "$stores/saved.sqlite" "$projects" \
  "$work/app/resources/tac" <<'PY' || fail "the program's shared state"
import json, os, re, sys, threading, time, urllib.error, urllib.request
address, log, store, projects, tac_folder = sys.argv[1:]
port, token = re.match(r"http://127\.0\.0\.1:(\d+)/#token=(\w+)$", address).groups()
base = f"http://127.0.0.1:{port}"
headers = {"X-Zarvo-Token": token, "Content-Type": "application/json", "Origin": base}

def call(name, args):
    request = urllib.request.Request(f"{base}/ipc/{name}", data=json.dumps(args).encode(), headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=60) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()

def save():
    bookmark = json.dumps({"store": store, "device": "d1"})
    case = {"metadata": {"id": "p1", "name": "Towers", "createdAt": "2024-01-01T00:00:00Z",
                         "updatedAt": "2024-01-01T00:00:00Z", "sourcePaths": [], "providerCount": 0,
                         "profileCount": 0},
            "communicationBookmarks": {"tower-dump.v1:d1": bookmark}}
    status, reply = call("write_saved_project", {"projectId": "p1", "content": json.dumps(case)})
    saved = json.load(open(projects + "/p1.json"))
    # The reply is the JSON text of the save's record, as a string.
    stores = json.loads(json.loads(reply))["stores"] if status == 200 else reply
    return status, stores, json.loads(saved["communicationBookmarks"]["tower-dump.v1:d1"])["store"]

problems = []
run = {}
worker = threading.Thread(target=lambda: run.update(answer=call("tower_dump", {"action": "read",
                                                                  "args": {"store": "wait", "paths": ["a"]}})))
worker.start()
for _ in range(600):
    if os.path.exists(log + "/started"):
        break
    time.sleep(0.05)
got = save()
if got != (200, {}, store):
    problems.append(f"saved while the reader ran: {got}")
open(log + "/release", "w").close()
worker.join(60)
if run.get("answer") != (200, '{"z": 1, "ok": true, "store": "wait"}'):
    problems.append(f"read: {run.get('answer')}")
copy = projects + "/p1.data/saved.sqlite"
got = save()
if got != (200, {store: copy}, copy) or not os.path.isfile(copy):
    problems.append(f"saved after the reader: {got}")

unavailable = '{"tac":"35328510","available":false,"records":[]}'
if call("lookup_imei_tac", {"tac": " 35328510 "}) != (200, unavailable):
    problems.append("first lookup")
os.makedirs(tac_folder)
with open(tac_folder + "/tac.tsv", "w") as table:
    table.write("35328510\tAcme\tPhone X\n")
if call("lookup_imei_tac", {"tac": "35328510"}) != (200, unavailable):
    problems.append("a table written after the first lookup was seen")
if call("lookup_imei_tac", {"tac": "3532851"}) != (400, "A TAC is the first eight digits of an IMEI."):
    problems.append("seven digits")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null
# A new program finds the table.
answers lookup_imei_tac '{"tac":"35328510"}' 0 \
  '{"tac":"35328510","available":true,"records":[{"brand":"Acme","specs":"Phone X"}]}'

echo "cli tower_dump: $failures failed"
exit $((failures > 0))
