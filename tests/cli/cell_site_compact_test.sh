#!/usr/bin/env bash
# Compacting the cell-site database through `zarvo call`, each job's events
# read from stderr: the refusals (no database, an old copy left, no room),
# a compaction of lists added by the import job that reads the same before
# and after, its record and diagnostic lines, the old copy's deletion, a
# list removed after it and the next compaction, and the record dismissed.
source "$(dirname "$0")/common.sh"

PYTHONPATH="$(dirname "$0")" /usr/bin/python3 - "$zarvo" "$work" <<'PY' || fail "compaction"
import json, os, re, shutil, sys
from cell_site_call import cell_site_caller

zarvo, work = sys.argv[1], sys.argv[2]
folder = os.path.join(work, "db")
database = os.path.join(folder, "cell-sites.sqlite")
old_copy = os.path.join(folder, "cell-sites.before-compact.sqlite")
data = os.environ["ZARVO_TEST_DATA_ROOT"]
problems = []

def check(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")

call = cell_site_caller(zarvo)

def answer(action, args):
    code, out, _, _ = call(action, args)
    check(f"{action} answered", code, 0)
    return json.loads(out) if out else None

def final(action, args):
    code, out, _, events = call(action, args)
    check(f"{action} reply", (code, out), (0, '{"job":1}'))
    return events[-1] if events else None

def compaction_error(text):
    return {"job": 1, "kind": "error", "error": text}

def stage_lines():
    path = os.path.join(data, "logs", "diagnostics.log")
    lines = [json.loads(line.split("] ", 1)[1]) for line in open(path)] if os.path.exists(path) else []
    return [line for line in lines if line["phase"].startswith("cellSiteCompact")]

no_database = "There is no cell site database in this folder to compact."
check("no database", final("compact", {"folder": folder}), compaction_error(no_database))
check("no database made", os.path.exists(folder), False)

lists_dir = os.path.join(work, "lists")
os.makedirs(lists_dir)
def add(label, as_of, first):
    path = os.path.join(lists_dir, f"{label}.csv")
    with open(path, "w") as f:
        f.write("Latitude,Longitude,CellID,Tech,Market\n")
        for i in range(40):
            f.write(f"40.{i},-75.{i},{first + i},LTE,{label} {i}\n")
    done = final("import", {"folder": folder, "spec": {"carrier": "att", "as_of": as_of, "label": label, "files": [path]}})
    return done["result"][0]["outcome"]["id"]
june = add("June", "2026-06", 5300)
july = add("July", "2026-07", 5320)

def details(cell):
    return answer("details", {"folder": folder, "carrier": "att", "cell": cell})
def located(list_id, cells):
    done = final("locate_job", {"folder": folder, "lists": [{"id": list_id, "cells": cells}]})
    return [(r["list_id"], [(f["cell"], f["path"], f["row"]) for f in r["found"]], r["missing"])
            for r in done["result"]]
lists_before = answer("lists", {"folder": folder})
details_before = [details(cell) for cell in ("5300", "5325", "5359")]
located_before = located(june, ["5301", "5339", "9999"])
check("located before", located_before, [(june, [("5301", "June.csv", 3), ("5339", "June.csv", 41)], ["9999"])])

# An old copy left from before: refused, naming it.
with open(old_copy, "w") as f:
    f.write("old")
check("old copy left", final("compact", {"folder": folder}),
      compaction_error("A copy from the last time the database was compacted is still in its folder "
                       "(cell-sites.before-compact.sqlite). Delete the old copy first."))
check("delete a small old copy", answer("delete_old_copy", {"folder": folder}), {"deleted": 3})

# A database larger than the drive could take in three quarters: the room
# text, and nothing opened (a sparse file of that length stands for it).
room_folder = os.path.join(work, "huge")
os.makedirs(room_folder)
free = os.statvfs(room_folder).f_bavail * os.statvfs(room_folder).f_frsize
with open(os.path.join(room_folder, "cell-sites.sqlite"), "wb") as f:
    f.truncate(free * 2)
done = final("compact", {"folder": room_folder})
if not re.fullmatch(r"The database is rewritten into a new file before the old one is set aside, and the drive does "
                    r"not have room for it: \d+\.\d GB free, about \d+\.\d GB needed\. Free some space on the drive, "
                    r"or move the database to a drive with more room \(Settings, Storage\)\.", done.get("error", "")):
    problems.append(f"room: {done!r}")
check("nothing opened without room", sorted(os.listdir(room_folder)), ["cell-sites.sqlite"])
shutil.rmtree(room_folder)

size_before = os.path.getsize(database)
lines_before = len(stage_lines())
done = final("compact", {"folder": folder})
result = done["result"]
check("compacted", (done["kind"], sorted(result)),
      ("done", ["after_bytes", "before_bytes", "blocks", "cancelled", "details", "dictionaries", "old_copy", "packs",
                "rows", "seconds"]))
check("compaction counts", (result["cancelled"], result["before_bytes"], result["packs"], result["rows"],
                            result["old_copy"]), (False, size_before, 60, 80, old_copy))
check("files after", sorted(os.listdir(folder)), ["cell-sites.before-compact.sqlite", "cell-sites.sqlite"])
check("lists after", answer("lists", {"folder": folder}), lists_before)
check("details after", [details(cell) for cell in ("5300", "5325", "5359")], details_before)
check("located after", located(june, ["5301", "5339", "9999"]), located_before)

record_text = open(os.path.join(data, "cell-site-compact.json")).read()
record = answer("compact_record", {})
check("record keys", list(json.loads(record_text)), ["before_bytes", "finished_at", "job", "outcome", "running",
                                                     "started_at"])
check("record", (record["state"], record["outcome"], record["before_bytes"], record["running"], record["job"]),
      ("done", result, size_before, False, 1))
phases = [line.get("stage", line["phase"]) for line in stage_lines()[lines_before:]]
check("diagnostic lines", phases, ["cellSiteCompactStarted", "Copying the lists",
                                   "Learning how the carriers' rows are written", "Packing the carriers' rows",
                                   "Packing where each cell came from", "Indexing the cells",
                                   "Checking the compacted database against the original",
                                   "Putting the compacted database in place", "cellSiteCompactDone"])

check("delete the old copy", answer("delete_old_copy", {"folder": folder}), {"deleted": size_before})
check("old copy gone", os.path.exists(old_copy), False)

# July taken out after the compaction: its bits leave the packed rows it
# shared, and the next compaction packs only June's cells.
check("remove July", answer("remove", {"folder": folder, "id": july}), True)
shared = [d["lists"] for d in details("5325")]
check("shared cell after the removal", shared, [[june]])
check("July's own cell after the removal", details("5359"), [])
done = final("compact", {"folder": folder})
check("next compaction", (done["kind"], done["result"]["packs"], done["result"]["rows"]), ("done", 40, 40))
check("shared cell after the next compaction", [d["lists"] for d in details("5325")], [[june]])

check("dismiss", answer("compact_dismiss", {}), True)
check("no record", answer("compact_record", {}), None)

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY

echo "cli: $failures failed"
exit $((failures > 0))
