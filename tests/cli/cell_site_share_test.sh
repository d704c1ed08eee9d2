#!/usr/bin/env bash
# Moving lists between databases through `zarvo call`: two lists added by the
# import job are exported to one file, previewed against the same database
# and an empty one, imported there and found held the second time; then
# files damaged in each way the import must refuse, each leaving the target
# without lists.
source "$(dirname "$0")/common.sh"

PYTHONPATH="$(dirname "$0")" /usr/bin/python3 - "$zarvo" "$work" <<'PY' || fail "list export and import"
import gzip, json, os, sqlite3, sys
from cell_site_call import cell_site_caller

zarvo, work = sys.argv[1], sys.argv[2]
source = os.path.join(work, "source")
problems = []

def check(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")

call = cell_site_caller(zarvo)

def job(action, args):
    code, out, err, events = call(action, args)
    check(f"{action} reply", (code, out), (0, '{"job":1}'))
    return events[-1] if events else None

def at_once(action, args):
    code, out, err, _ = call(action, args)
    return json.loads(out) if code == 0 else err

def query(folder, sql):
    with sqlite3.connect(os.path.join(folder, "cell-sites.sqlite")) as db:
        return db.execute(sql).fetchall()

# A blank folder is refused before anything starts.
for action in ("export", "import_share", "share_preview"):
    code, out, err, events = call(action, {"folder": " \u3000", "path": os.path.join(work, "x"), "ids": [1]})
    check(f"{action} without a folder", (code, out, err, events),
          (1, "", "No cell site database folder is set. Choose one in Settings, under Storage.", []))

# A path the system would cut at a NUL character names another file: refused, as any command's path is, before
# anything starts, and the file it would have named is as it was. So is a folder that is no full path (it would
# be a folder of wherever the program was started), and a folder with a NUL.
notes = os.path.join(work, "notes.txt")
with open(notes, "w") as f:
    f.write("the investigator's notes\n")
cut = notes + "\0.zcsl"
for action, args in (("export", {"folder": source, "ids": [1], "path": cut}),
                     ("import_share", {"folder": source, "chosen": [0], "path": cut}),
                     ("share_preview", {"folder": source, "path": cut}),
                     ("share_preview", {"folder": source + "\0/elsewhere", "path": notes})):
    code, out, err, events = call(action, args)
    key, text = ("path", cut) if args["path"] == cut else ("folder", args["folder"])
    check(f"{action} of {text!r}", (code, out, err, events),
          (1, "", f"invalid args `{key}` for command `cell_site_db`: the path {json.dumps(text)} holds a NUL"
                  " character", []))
for action in ("export", "import_share", "share_preview", "lists", "status"):
    code, out, err, events = call(action, {"folder": "cell sites", "path": notes, "ids": [1]})
    check(f"{action} in a relative folder", (code, out, err, events),
          (1, "", 'The cell site database folder "cell sites" is not a full path. Choose one in Settings, under'
                  " Storage.", []))
with open(notes) as f:
    check("the notes after the refusals", f.read(), "the investigator's notes\n")
check("no database made", os.path.exists(source) or os.path.exists("cell sites"), False)

# Two lists whose order by date is the reverse of their ids, sharing one
# place; the later list's first latitude is a whole number.
lists_dir = os.path.join(work, "lists")
os.makedirs(lists_dir)
def add_list(label, as_of, rows):
    path = os.path.join(lists_dir, f"{label}.csv")
    with open(path, "w") as f:
        f.write("Latitude,Longitude,CellID,Tech,Azimuth\n" + "".join(f"{r}\n" for r in rows))
    done = job("import", {"folder": source, "spec": {"carrier": "att", "as_of": as_of, "label": label, "files": [path]}})
    check(f"add {label}", done["kind"], "done")
    return done["result"][0]["outcome"]["id"]
later = add_list("Later", "2026-06", ["40,-75.25,5100,LTE,120", "40.5,-75.5,5101,LTE,"])
earlier = add_list("Earlier", "2026-05", ["40.5,-75.5,5101,LTE,", "41.125,-76,5102,LTE,30"])
check("ids", (later, earlier), (1, 2))

# The export, with ids of every kind: only integers name lists.
path = os.path.join(work, "moved", "lists.zarvocells")
os.makedirs(os.path.dirname(path))
done = job("export", {"folder": source, "ids": [later, earlier, "3", 2.5, 99], "path": path})
check("export done", done, {"job": 1, "kind": "done", "result": {
    "cancelled": False, "lists": 2, "cells": 3, "size": os.path.getsize(path), "path": path}})
check("no partial file", os.path.exists(path + ".partial"), False)
raw = open(path, "rb").read()
check("gzip header", raw[:10].hex(), "1f8b08000000000000ff")
text = gzip.decompress(raw).decode()
check("lines end with line feeds", text.endswith("\n"), True)
lines = text[:-1].split("\n")
check("line count", len(lines), 5)
pairs = lambda line: json.loads(line, object_pairs_hook=lambda p: p)
header = pairs(lines[0])
check("header keys", [k for k, _ in header], ["format", "version", "hash", "exported_at", "lists"])
shared = json.loads(lines[0])["lists"]
check("list keys", [k for k, _ in dict(header)["lists"][0]],
      ["carrier", "as_of", "label", "list_date", "date_differs", "rows", "cells", "skipped", "techs", "note",
       "fingerprint", "files"])
check("file keys", [k for k, _ in dict(dict(header)["lists"][0])["files"][0]],
      ["name", "member", "sha256", "size", "rows", "cells"])
check("list order", [l["label"] for l in shared], ["Earlier", "Later"])
check("fingerprints", [l["fingerprint"] for l in shared],
      [query(source, f"SELECT fingerprint FROM lists WHERE id = {i}")[0][0] for i in (earlier, later)])
check("digests", [[f["sha256"] for f in l["files"]] for l in shared],
      [[query(source, f"SELECT sha256 FROM list_files WHERE list_id = {i}")[0][0]] for i in (earlier, later)])
check("names", [[f["name"] for f in l["files"]] for l in shared], [["Earlier.csv"], ["Later.csv"]])
places = {json.loads(line)[1]: json.loads(line) for line in lines[1:4]}
check("integral latitude", lines[1].split(",")[3], "40.0")
check("shared place positions", places["5101"][12], [1, 0])
check("positions", (places["5100"][12], places["5102"][12]), ([1], [0]))
check("end line", lines[4], '{"end":3}')

# A place whose latitude is not finite is left out, and the support log says so.
with sqlite3.connect(os.path.join(source, "cell-sites.sqlite")) as db:
    db.execute("INSERT INTO cells(carrier, cell, tech, lat, lon, h, lists) VALUES ('att', '5199', 'lte', 1e999, 1, 5, x'02')")
done = job("export", {"folder": source, "ids": [later], "path": os.path.join(work, "left-out.zarvocells")})
check("left out", (done["kind"], done["result"]["cells"]), ("done", 2))
logged = []
for folder, _, names in os.walk(os.path.join(work, "data")):
    for name in names:
        logged += [json.loads(line.split(" ", 1)[-1]) if not line.startswith("{") else json.loads(line)
                   for line in open(os.path.join(folder, name), errors="replace") if "cellSiteExportLeftOut" in line]
check("left-out record", [(r["phase"], r["places"]) for r in logged], [("cellSiteExportLeftOut", 1)])

done = job("export", {"folder": source, "ids": [99], "path": os.path.join(work, "none.zarvocells")})
check("empty choice", done, {"job": 1, "kind": "error", "error": "Choose at least one list to export."})
check("empty choice makes no file", os.path.exists(os.path.join(work, "none.zarvocells.partial")), False)

# The preview: held in the same database, new in an empty folder (made by it).
target = os.path.join(work, "target")
statuses = lambda folder: [(l["index"], l["status"], l["held_label"], l["label"])
                           for l in at_once("share_preview", {"folder": folder, "path": path})["lists"]]
check("preview at home", statuses(source), [(0, "held", "Earlier", "Earlier"), (1, "held", "Later", "Later")])
check("preview elsewhere", statuses(target), [(0, "new", "", "Earlier"), (1, "new", "", "Later")])

done = job("import_share", {"folder": target, "path": path, "chosen": [1, 0, -1, "2", 7]})
check("import", done, {"job": 1, "kind": "done", "result": {
    "cancelled": False, "added": ["Earlier", "Later"], "already": 0, "cells": 3, "new_places": 3}})
check("imported lists", query(target, "SELECT label, as_of, precision, source FROM lists ORDER BY id"),
      [("Earlier", "2026-05", "month", "Imported from lists.zarvocells"),
       ("Later", "2026-06", "month", "Imported from lists.zarvocells")])
check("imported places", query(target, "SELECT cell, lat, azimuth, hex(lists) FROM cells ORDER BY cell"),
      [("5100", 40.0, 120.0, "04"), ("5101", 40.5, None, "06"), ("5102", 41.125, 30.0, "02")])
done = job("import_share", {"folder": target, "path": path, "chosen": [0, 1]})
check("import again", done["result"], {"cancelled": False, "added": [], "already": 2, "cells": 0, "new_places": 0})
check("preview after", statuses(target), [(0, "held", "Earlier", "Earlier"), (1, "held", "Later", "Later")])

# Refusals, each into a folder that then holds no list.
damaged = "This file is damaged or was cut short, so nothing was added. Copy it again and try again."
not_export = "This is not a Zarvo cell site list export, or it is damaged."
other_version = ("This export was made by a different version of Zarvo. Update Zarvo on both computers to the same "
                 "version and export it again.")
head = json.loads(lines[0])
def with_header(**changes):
    return json.dumps(dict(head, **changes), separators=(",", ":"))
other_carrier = dict(shared[0], carrier="tmobile", fingerprint="t")
deep = "[" * 125 + "]" * 125
faulty = [
    ("cut before its end line", "\n".join(lines[:4]) + "\n", damaged),
    ("blank line after the end line", text + "\n", damaged),
    ("version 2", "\n".join([with_header(version=2)] + lines[1:]) + "\n", other_version),
    ("place of another carrier's list",
     "\n".join([with_header(lists=shared + [other_carrier])] + [lines[1][:-1] + ",2]"] + lines[2:]) + "\n",
     damaged),
    ("repeated key", lines[0][:-1] + ',"hash":"2"}\n' + "\n".join(lines[1:]) + "\n", not_export),
    ("nesting of 128 levels", lines[0].replace('"techs":{', '"techs":{"deep":' + deep + ",", 1) + "\n" +
     "\n".join(lines[1:]) + "\n", not_export),
    ("place line over 1 MiB", "\n".join([lines[0], lines[1].replace('"5100"', '"' + "9" * (1 << 20) + '"')] + lines[2:])
     + "\n", damaged),
]
for name, body, refusal in faulty + [("plain text", None, not_export)]:
    bad = os.path.join(work, "bad.zarvocells")
    with open(bad, "wb") as f:
        f.write(gzip.compress(body.encode()) if body is not None else b"Latitude,Longitude\n1,2\n")
    folder = os.path.join(work, "refused")
    done = job("import_share", {"folder": folder, "path": bad, "chosen": [0, 1]})
    check(name, (done["kind"], done.get("error")), ("error", refusal))
    check(f"{name}: no list added", query(folder, "SELECT count(*) FROM lists"), [(0,)])

if problems:
    print("\n".join(problems))
    sys.exit(1)
PY

echo "cli: $failures failed"
exit $((failures > 0))
