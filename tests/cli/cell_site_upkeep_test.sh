#!/usr/bin/env bash
# The cell_site_db command's upkeep through `zarvo call` and `zarvo --serve`:
# refusals, the folder status with and without a database and its old copy,
# the cloud-folder and default-folder answers, list removal at once and as a
# job with its progress events, and, in one serving process, a removal job
# that is watched, refused a second launch and cancelled mid-statement.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/serve_start.sh"

refusal="No cell site database folder is set. Choose one in Settings, under Storage."
call() { printf '{"action":"%s","args":%s}' "$1" "$2"; }

# Refusals: Unicode blanks are no folder; args that is no object has no keys.
expect cell_site_db "$(call status '{"folder":"\u3000\u00a0\t"}')" 1 "" "$refusal"
expect cell_site_db "$(call remove_job '{"folder":"\u2003","id":1}')" 1 "" "$refusal"
expect cell_site_db "$(call remove null)" 1 "" "$refusal"
expect cell_site_db "$(call status '["folder"]')" 1 "" "$refusal"
expect cell_site_db "$(call job_status null)" 0 "null" ""
expect cell_site_db "$(call job_status '[1]')" 0 "null" ""
expect cell_site_db "$(call Status '{}')" 1 "" "Unknown cell site database action: Status"
expect cell_site_db "$(call '' '{}')" 1 "" "Unknown cell site database action: "
expect cell_site_db "$(call 'remove ' '{}')" 1 "" "Unknown cell site database action: remove "
for args in '{}' '{"job":7}' '{"job":-1}' '{"job":"1"}' null; do
  expect cell_site_db "$(call cancel "$args")" 0 "true" ""
done

# A folder without a database: the read actions' empty replies and the
# status, and nothing is made. A folder kept with its blanks.
missing="$work/ no such folder "
for action in lists lookup towers details; do
  expect cell_site_db "$(call "$action" "{\"folder\":\"$missing\",\"carrier\":\"att\"}")" 0 '[]' ""
done
expect cell_site_db "$(call sites "{\"folder\":\"$missing\"}")" 0 '{"more":false,"sites":[]}' ""
expect cell_site_db "$(call status "{\"folder\":\"$missing\"}")" 0 \
  "{\"compacting\":false,\"exists\":false,\"file\":\"$missing/cell-sites.sqlite\",\"lists\":0,\"old_copy\":0,\"size\":0,\"sync\":false}" ""
[[ ! -e "$missing" ]] || fail "a look at a folder without a database made it"
# A folder whose name has a blank at each end is that folder, blanks kept.
mkdir -p "$work/cwd"
"$zarvo" call cell_site_db "$(call remove "{\"folder\":\"$work/cwd/ spaced \",\"id\":-1}")" >/dev/null ||
  fail "a folder with blanks at its ends"
[[ -s "$work/cwd/ spaced /cell-sites.sqlite" ]] || fail "the blanks of a folder were not kept" "$(ls "$work/cwd")"

# "remove" ids: only a signed 64-bit integer is a list; -1 is none, and on a
# folder without a database the open makes an empty one.
db_folder="$work/db"
for id in 7.0 '"7"' 9223372036854775808 null; do
  expect cell_site_db "$(call remove "{\"folder\":\"$db_folder\",\"id\":$id}")" 1 "" "Which list?"
  expect cell_site_db "$(call remove_job "{\"folder\":\"$db_folder\",\"id\":$id}")" 1 "" "Which list?"
done
[[ ! -e "$db_folder" ]] || fail "a refused removal made the folder"
expect cell_site_db "$(call remove "{\"folder\":\"$db_folder\",\"id\":-1}")" 0 "true" ""
db="$db_folder/cell-sites.sqlite"
[[ -s "$db" ]] || fail "the removal made no database"

# The fixture: att holds lists 1 and 2, verizon list 3, and att has packed
# rows. Bit 1 (list 1) is also set in verizon's rows, which stay as they are.
sqlite3 "$db" <<'SQL'
INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES
  (1, 'att', '2024-06', 'month', 'June', 'a', 'f1'),
  (2, 'att', '2024-07', 'month', 'July', 'a', 'f2'),
  (3, 'verizon', '2024-06', 'month', 'V', 'a', 'f3');
INSERT INTO list_files(list_id, path, sha256, size) VALUES (1, 'june.csv', 's', 1), (2, 'july.csv', 's', 1);
INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) VALUES
  ('att', 'both', 'lte', 1, 1, 1, x'06'), ('att', 'june', 'lte', 1, 1, 2, x'02'),
  ('verizon', 'v', 'lte', 1, 1, 3, x'0a');
CREATE TABLE detail_lists (list_id INTEGER PRIMARY KEY);
CREATE TABLE detail_layouts (id INTEGER PRIMARY KEY, columns TEXT NOT NULL UNIQUE);
CREATE TABLE cell_details (carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL, layout INTEGER NOT NULL,
  vals TEXT NOT NULL, lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)) WITHOUT ROWID;
INSERT INTO detail_lists VALUES (1), (2), (3);
INSERT INTO detail_layouts VALUES (1, '["A"]'), (2, '["B"]'), (3, '["C"]'), (4, '["D"]');
INSERT INTO cell_details VALUES ('att', 'both', 1, 1, '["x"]', x'06'), ('att', 'june', 2, 2, '["y"]', x'02'),
  ('verizon', 'v', 3, 1, '["z"]', x'0a');
CREATE TABLE pack_layouts (layout INTEGER PRIMARY KEY);
CREATE TABLE detail_dicts (id INTEGER PRIMARY KEY, layout INTEGER NOT NULL, dict BLOB NOT NULL);
CREATE TABLE cell_detail_packs (carrier TEXT NOT NULL, cell TEXT NOT NULL, rows INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(carrier, cell)) WITHOUT ROWID;
INSERT INTO pack_layouts VALUES (3);
INSERT INTO detail_dicts VALUES (1, 2, x'01'), (2, 4, x'02'), (3, 3, x'03');
INSERT INTO cell_detail_packs VALUES ('att', 'packed', 1, x'03aabbcc');
SQL
printf '%01234d' 0 >"$db_folder/cell-sites.before-compact.sqlite"
before_size="$(stat -c %s "$db")"
expect cell_site_db "$(call status "{\"folder\":\"$db_folder\"}")" 0 \
  "{\"compacting\":false,\"exists\":true,\"file\":\"$db\",\"lists\":3,\"old_copy\":1234,\"size\":$before_size,\"sync\":false}" ""

"$zarvo" call cell_site_db "$(call remove_job "{\"folder\":\"$db_folder\",\"id\":1}")" >"$work/out" 2>"$work/err" ||
  fail "remove_job" "$(cat "$work/err")"
[[ "$(cat "$work/out")" == '{"job":1}' ]] || fail "remove_job reply" "$(cat "$work/out")"
progress() { printf 'event cell-site-db-progress {"index":0,"job":1,"kind":"progress","progress":{"bytes_done":0,"bytes_total":0,"cells":0,"file":"","list":"June","rows":0,"stage":"%s"},"total":1}' "$1"; }
want_events="$(progress "Taking the list off its cells")
$(progress "Removing the places no other list holds")
$(progress "Taking the list off the cells' other columns")
$(progress "Removing the other columns no other list holds")
$(progress "Removing the list")
event cell-site-db-progress {\"job\":1,\"kind\":\"done\",\"result\":{\"cancelled\":false}}"
[[ "$(grep '^event ' "$work/err")" == "$want_events" ]] || fail "remove_job events" "$(cat "$work/err")"
got="$(sqlite3 "$db" "SELECT group_concat(carrier || ':' || cell || ':' || hex(lists), ' ') FROM cells;
  SELECT group_concat(carrier || ':' || cell || ':' || layout || ':' || hex(lists), ' ') FROM cell_details;
  SELECT group_concat(id, ' ') FROM detail_layouts; SELECT group_concat(id, ' ') FROM detail_dicts;
  SELECT group_concat(list_id, ' ') FROM detail_lists; SELECT group_concat(list_id, ' ') FROM removed_lists;
  SELECT carrier || ':' || cell || ':' || hex(data) FROM cell_detail_packs;
  SELECT group_concat(id, ' ') FROM lists; SELECT group_concat(list_id, ' ') FROM list_files;")"
want="att:both:04 verizon:v:0A
att:both:1:04 verizon:v:1:0A
1 3
3
2 3
1
att:packed:03AABBCC
2 3
2"
[[ "$got" == "$want" ]] || fail "the database after removing list 1" "$got"
# Without packs of its carrier, the id is not recorded.
expect cell_site_db "$(call remove "{\"folder\":\"$db_folder\",\"id\":3}")" 0 "true" ""
got="$(sqlite3 "$db" "SELECT group_concat(list_id, ' ') FROM removed_lists; SELECT hex(lists) FROM cells WHERE carrier = 'verizon'")"
[[ "$got" == $'1\n02' ]] || fail "removing verizon's list" "$got"

# "sites" never asks for more than 50000 places; no limit is 15000.
many="$work/many"
expect cell_site_db "$(call remove "{\"folder\":\"$many\",\"id\":-1}")" 0 "true" ""
sqlite3 "$many/cell-sites.sqlite" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001)
  INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) SELECT 'att', i, 'lte', 10 + i * 0.0001, 20, i, x'02' FROM n"
for limit in '"limit":100000,' '"limit":50000.5,' ''; do
  "$zarvo" call cell_site_db "$(call sites "{\"folder\":\"$many\",\"carrier\":\"att\",$limit\"south\":0,\"west\":0,\"north\":80,\"east\":80}")" |
    /usr/bin/python3 -c 'import json, sys; v = json.load(sys.stdin); print(len(v["sites"]), v["more"])'
done >"$work/limits"
[[ "$(cat "$work/limits")" == $'50000 True\n15000 True\n15000 True' ]] || fail "sites limits" "$(cat "$work/limits")"

# Cloud folders and the default folder, the variables set and unset.
synced() {
  expect cell_site_db "$(call synced "{\"folder\":\"$1\"}")" 0 "$2" ""
}
(
  export OneDrive="/home/user/OneDrive"
  synced "/HOME/user/onedrive/cells" true
  synced "/home/user/OneDriveArchive" true
  synced "/srv/cells" false
)
unset OneDrive OneDriveCommercial OneDriveConsumer
synced "/home/user/OneDrive - Some Firm/Cells" true
synced "/home/user/Dropbox/Cells" true
synced "/home/user/Google Drive/Cells" true
synced "/home/user/OneDrive" false
synced "/home/user/MyDropbox/Cells" false
expect cell_site_db "$(call synced '{}')" 0 false ""
expect cell_site_db "$(call synced '{"folder":"   "}')" 0 false ""
expect cell_site_db "$(call default_folder null)" 0 "\"$HOME/Zarvo Cell Site Database\"" ""
(export USERPROFILE="/home/user"; expect cell_site_db "$(call default_folder '{}')" 0 '"/home/user/Zarvo Cell Site Database"' "")
(export USERPROFILE=""; expect cell_site_db "$(call default_folder '{}')" 0 '"Zarvo Cell Site Database"' "")
(unset HOME; expect cell_site_db "$(call default_folder '{}')" 0 '"/Zarvo Cell Site Database"' "")

# One serving process: list 2's removal meets a statement that runs for
# minutes (a trigger on its first update), is watched, keeps the queue, and
# is cancelled.
sqlite3 "$db" <<'SQL'
CREATE TABLE pad (n INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO pad SELECT i FROM n;
CREATE TRIGGER slow BEFORE UPDATE ON cells BEGIN SELECT count(*) FROM pad a, pad b, pad c; END;
SQL
before="$(sqlite3 "$db" ".dump")"
"$zarvo" --serve --port 0 >"$work/serve.out" 2>"$work/serve.err" &
serving=$!
services+=("$serving")
line="$(wait_for_serve_line "$work/serve.out")"
/usr/bin/python3 - "${line#Zarvo automation: }" "$db_folder" >"$work/serve.check" 2>&1 <<'PY'
import json, re, sys, threading, time, urllib.request, http.client

url, folder = sys.argv[1], sys.argv[2]
port, token = re.match(r"http://127\.0\.0\.1:(\d+)/#token=(\w+)$", url).groups()
base = f"http://127.0.0.1:{port}"
headers = {"X-Zarvo-Token": token, "Content-Type": "application/json", "Origin": base}

def call(action, args):
    body = json.dumps({"action": action, "args": args}).encode()
    request = urllib.request.Request(base + "/ipc/cell_site_db", data=body, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=30) as response:
            return json.loads(response.read())
    except urllib.error.HTTPError as error:
        return error.read().decode()

events = []
def feed():
    connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
    connection.request("POST", "/events", b"", headers)
    response = connection.getresponse()
    for raw in response:
        line = raw.decode().strip()
        if line.startswith("data: "):
            event = json.loads(line[6:])
            if event["event"] == "cell-site-db-progress":
                events.append(event["payload"])
threading.Thread(target=feed, daemon=True).start()
time.sleep(0.5)

def check(what, got, wanted):
    if got != wanted:
        print(f"FAIL: {what}: {got!r}, wanted {wanted!r}")

check("launch", call("remove_job", {"folder": folder, "id": 2}), {"job": 1})
# The stage is reported just before the statement that meets the trigger.
deadline = time.monotonic() + 30
while (call("job_status", None)["progress"] or {}).get("stage") is None and time.monotonic() < deadline:
    time.sleep(0.02)
time.sleep(0.3)
status = call("job_status", None)
check("running", (status["job"], status["action"], status["running"]), (1, "remove_job", True))
check("second launch", call("remove_job", {"folder": folder, "id": 2}),
      "Lists are already being added to the database. Wait for that to finish, or cancel it.")
check("cancel", call("cancel", {"job": 1}), True)
cancelled = time.monotonic()
while call("job_status", [])["running"] and time.monotonic() - cancelled < 30:
    time.sleep(0.02)
took = time.monotonic() - cancelled
if took > 1:
    print(f"FAIL: the cancelled job took {took:.2f} s to end")
status = call("job_status", {})
check("ended", (status["running"], status["error"]), (False, None))
deadline = time.monotonic() + 10
while not any(e.get("kind") == "done" for e in events) and time.monotonic() < deadline:
    time.sleep(0.05)
check("final event", [e for e in events if e["kind"] != "progress"],
      [{"job": 1, "kind": "done", "result": {"cancelled": True}}])
check("stage before the slow statement", [e["progress"]["stage"] for e in events if e["kind"] == "progress"],
      ["Taking the list off its cells"])
# The refused launch took no number.
check("next launch", call("remove_job", {"folder": folder, "id": 99}), {"job": 2})
while call("job_status", None)["running"]:
    time.sleep(0.02)
PY
kill "$serving"
[[ ! -s "$work/serve.check" ]] || fail "the served removal job" "$(cat "$work/serve.check")" "$(tail -5 "$work/serve.err")"
[[ "$(sqlite3 "$db" ".dump")" == "$before" ]] || fail "the cancelled removal changed the database"

echo "cli: $failures failed"
exit $((failures > 0))
