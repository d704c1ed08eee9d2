#!/usr/bin/env bash
# Tower dumps through `zarvo call tower_dump` and the real back end with its
# cellular package as the program ships it: the sample dumps and location
# reports detected, read into a new store (one progress event per file, a
# file read twice skipped), described, searched, exported and read back,
# forgotten, and two reads at once on one store.
source "$(dirname "$0")/common.sh"
root="$2"
/usr/bin/python3 "$root/tests/fixtures/tower_dumps.py" "$work/dumps" || fail "fixture"

/usr/bin/python3 - "$root/tests/fixtures" "$work" "$zarvo" <<'PY' || fail "tower dumps"
import json, os, sqlite3, subprocess, sys, threading
sys.path.insert(0, sys.argv[1])
import tower_dumps as f
work, zarvo = sys.argv[2], sys.argv[3]
dumps = f"{work}/dumps"
problems = []

def tower(action, args):
    """(reply, the tower-dump-progress payloads); a failed call is a problem and answers None."""
    out = subprocess.run([zarvo, "call", "tower_dump", json.dumps({"action": action, "args": args})],
                         capture_output=True, text=True)
    if out.returncode != 0:
        problems.append(f"{action}: {out.stderr.strip()[-500:]}")
        return None, []
    events = [json.loads(line.split(" ", 2)[2]) for line in out.stderr.splitlines()
              if line.startswith("event tower-dump-progress ")]
    return json.loads(out.stdout), events

def new_store():
    out = subprocess.run([zarvo, "call", "--text", "tower_dump", '{"action":"new_store","args":{}}'],
                         capture_output=True, text=True)
    return out.stdout.strip()

dump_paths = [f"{dumps}/{name}" for name in ("att-dump.csv", "tmobile-dump.xlsx", "verizon-dump.txt")]
report_paths = [f"{dumps}/{name}" for name in ("att-nelos.csv", "tmobile-truecall.csv", "verizon-rtt.html")]

detected, _ = tower("detect", {"paths": [dumps]})
if detected:
    towers = {(d["name"], d["carrier"]) for d in detected["files"] if d["kind"] == "tower"}
    if towers != {("att-dump.csv", "att"), ("tmobile-dump.xlsx", "tmobile"), ("verizon-dump.txt", "verizon")}:
        problems.append(f"detect: {detected['files']}")
    if detected["paths"] != [{"path": dumps, "tower_files": 3, "other_files": 3}]:
        problems.append(f"detect paths: {detected['paths']}")

store = new_store()
read, events = tower("read", {"store": store, "paths": dump_paths, "returns": report_paths})
if read:
    got = [(r["name"], r["kind"], r["records"]) for r in read["read"]]
    want = [("att-dump.csv", "tower", f.ATT_RECORDS), ("tmobile-dump.xlsx", "tower", f.TMOBILE_RECORDS),
            ("verizon-dump.txt", "tower", f.VERIZON_RECORDS), ("att-nelos.csv", "area", f.NELOS_RECORDS),
            ("tmobile-truecall.csv", "area", f.TRUECALL_RECORDS), ("verizon-rtt.html", "area", f.RTT_RECORDS)]
    if got != want or read["skipped"]:
        problems.append(f"read: {got} {read['skipped']}")
    if [e["file"] for e in events] != [os.path.basename(p) for p in dump_paths + report_paths]:
        problems.append(f"progress: {events}")
again, events = tower("read", {"store": store, "paths": [dump_paths[0]]})
if again and (again["skipped"] != [{"file": "att-dump.csv", "why": "already read"}] or len(events) != 1):
    problems.append(f"read again: {again['skipped']} {events}")

with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
    kinds = dict(db.execute("SELECT 'duration_s', group_concat(DISTINCT typeof(duration_s)) FROM records UNION ALL"
                            " SELECT 'ta_step', group_concat(DISTINCT typeof(ta_step)) FROM uses UNION ALL"
                            " SELECT 'kind', group_concat(DISTINCT kind) FROM records").fetchall())
    if set(kinds["duration_s"].split(",")) - {"integer", "null"} or set(kinds["ta_step"].split(",")) - \
            {"integer", "null"} or set(kinds["kind"].split(",")) != {"tower", "area"}:
        problems.append(f"kinds: {kinds}")
    tied = db.execute("SELECT DISTINCT device, device_from FROM records WHERE imsi = ? AND number IS NULL",
                      (f.ATT_TIED_IMSI,)).fetchall()
    apart = db.execute("SELECT device FROM records WHERE imsi = ? ORDER BY id", (f.ATT_CONFLICT_IMSI,)).fetchall()
    if tied != [(f.ATT_TIED_NUMBER, "imsi")] or apart != [(n,) for n in f.ATT_CONFLICT_NUMBERS] + \
            [(f"imsi:{f.ATT_CONFLICT_IMSI}",)]:
        problems.append(f"identities: {tied} {apart}")

described, _ = tower("describe", {"store": store})
total = f.ATT_RECORDS + f.TMOBILE_RECORDS + f.VERIZON_RECORDS + f.NELOS_RECORDS + f.TRUECALL_RECORDS + f.RTT_RECORDS
if described and (described["totals"]["records"] != total or described["identities"] != {"resolved": 1, "conflicts": 1}):
    problems.append(f"describe: {described['totals']} {described['identities']}")

# The program's own search finds every device of each dump's section in the store the back end wrote.
for section in (described or {}).get("sections", []):
    if section["kind"] != "tower":
        continue
    place = {"id": "p", "latitude": 0, "longitude": 0, "radius_m": 100, "from_utc": "2024-01-01T00:00:00Z",
             "to_utc": "2024-12-31T23:59:59Z", "sections": [section["id"]]}
    found, _ = tower("search", {"store": store, "locations": [place], "min_locations": 1})
    if found and {d["device"] for d in found["devices"]} != f.DEVICES[section["carrier"]]:
        problems.append(f"search {section['carrier']}: {[d['device'] for d in found['devices']]}")

# One device's records exported, read back into a store of their own, equal; a second export lands beside.
with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
    ids = [i for i, in db.execute("SELECT id FROM records WHERE device = ?", (f.ATT_TIED_NUMBER,))]
folder = f"{work}/export"
os.makedirs(folder)
args = {"store": store, "device": f.ATT_TIED_NUMBER, "records": ids, "folder": folder,
        "places": {"att:021345678": {"latitude": 33.7485, "longitude": -84.3875, "azimuth": 120, "beamwidth": 65}}}
exported, _ = tower("export", args)
second, _ = tower("export", args)
if exported and second:
    first_paths = {e["path"] for e in exported["files"]}
    if sum(e["records"] for e in exported["files"]) != len(ids) or first_paths & {e["path"] for e in second["files"]} \
            or any(os.path.dirname(p) != folder for p in first_paths) or len(os.listdir(folder)) != 2 * len(first_paths):
        problems.append(f"export: {exported} {second}")
    back = new_store()
    tower("read", {"store": back, "paths": [e["path"] for e in exported["files"] if e["kind"] == "tower"],
                   "returns": [e["path"] for e in exported["files"] if e["kind"] != "tower"]})
    columns = "device, kind, carrier, event, direction, number, imsi, imei, associate, at_utc, duration_s, est_lat," \
              " est_m, est_conf, detail, (SELECT group_concat(cell || '/' || COALESCE(distance_m, ''), ' ')" \
              " FROM uses WHERE record_id = records.id)"
    with sqlite3.connect(store) as a, sqlite3.connect(back) as b:
        want = a.execute(f"SELECT {columns} FROM records WHERE device = ? ORDER BY at_utc", (f.ATT_TIED_NUMBER,)).fetchall()
        got = b.execute(f"SELECT {columns} FROM records ORDER BY at_utc").fetchall()
    if got != want:
        problems.append(f"exported records read back: {got} != {want}")

# Forgetting one section removes its records.
verizon = next((s for s in (described or {}).get("sections", []) if s["carrier"] == "verizon" and s["kind"] == "tower"),
               None)
if verizon:
    forgot, _ = tower("forget", {"store": store, "sections": [verizon["id"]]})
    if forgot and (forgot["removed"] != f.VERIZON_RECORDS or forgot["totals"]["records"] != total - f.VERIZON_RECORDS):
        problems.append(f"forget: {forgot['removed']} {forgot['totals']}")

# Two hand-overs on one store at once both go in whole.
shared = new_store()
answers = {}
threads = [threading.Thread(target=lambda p=p: answers.__setitem__(p, tower("read", {"store": shared, "paths": [p]})[0]))
           for p in dump_paths[:2]]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
if any(not a or not a["read"] for a in answers.values()) or len(answers) != 2:
    problems.append(f"two reads at once: {answers}")
else:
    described, _ = tower("describe", {"store": shared})
    if described["totals"]["records"] != f.ATT_RECORDS + f.TMOBILE_RECORDS:
        problems.append(f"two reads at once hold {described['totals']}")

for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY

echo "cli tower_dumps: $failures failed"
exit $((failures > 0))
