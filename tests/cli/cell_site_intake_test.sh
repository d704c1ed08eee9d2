#!/usr/bin/env bash
# The cell_site_db command's list intake jobs through `zarvo call`, each job's
# events read from stderr: refused records that start no job, an import with
# what it replaces, one held already, a failing and a misdated one, a plan
# of two lists with a file gone, and an inspection.
source "$(dirname "$0")/common.sh"

PYTHONPATH="$(dirname "$0")" /usr/bin/python3 - "$zarvo" "$work" <<'PY' || fail "intake jobs"
import json, os, subprocess, sys
from cell_site_call import cell_site_caller

zarvo, work = sys.argv[1], sys.argv[2]
folder = os.path.join(work, "db")
lists_dir = os.path.join(work, "lists")
os.makedirs(lists_dir)
problems = []

def check(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")

call = cell_site_caller(zarvo)

def job(action, args):
    code, out, err, events = call(action, args)
    check(f"{action} reply", (code, out), (0, '{"job":1}'))
    return events

def final(events):
    return events[-1] if events else None

def write_list(name, first):
    path = os.path.join(lists_dir, name)
    with open(path, "w") as f:
        f.write(f"Latitude,Longitude,CellID,Tech\n40.1,-75.1,{first},LTE\n40.2,-75.2,{first + 1},LTE\n")
    return path

def spec(label, files, as_of="2026-06"):
    return {"carrier": "att", "as_of": as_of, "label": label, "files": files}

# Refused records start no job: the reply is the reader's whole text, no event follows.
for args, text in [
    ({"folder": folder}, "The list to add was not understood: invalid type: null, expected struct ListSpec"),
    ({"folder": folder, "spec": {"as_of": "2026-06", "label": "x", "files": []}},
     "The list to add was not understood: missing field `carrier`"),
    ({"folder": folder, "spec": {"carrier": 7, "as_of": "2026-06", "label": "x", "files": []}},
     "The list to add was not understood: invalid type: integer `7`, expected a string"),
]:
    code, out, err, events = call("import", args)
    check(f"refused import {args}", (code, out, err, events), (1, "", text, []))
code, out, err, events = call("import_plan", {"folder": folder, "lists": [{"carrier": "att"}]})
check("refused plan", (code, err, events),
      (1, "The lists to add were not understood: missing field `as_of`", []))
check("no database made by a refusal", os.path.exists(folder), False)

may = write_list("may.csv", 5100)
events = job("import", {"folder": folder, "spec": spec("May", [may], "2026-05")})
done = final(events)
check("import kind", done["kind"], "done")
check("import progress first", events[0]["kind"], "progress")
result = done["result"]
check("import result", (len(result), result[0]["label"], result[0]["replaced"], result[0]["outcome"]["already"]),
      (1, "May", [], False))
may_id = result[0]["outcome"]["id"]

done = final(job("import", {"folder": folder, "spec": spec("May", [may], "2026-05")}))
check("import again", (done["result"][0]["outcome"]["already"], done["result"][0]["outcome"]["id"]), (True, may_id))

june = write_list("june.csv", 5300)
done = final(job("import", {"folder": folder, "spec": spec("June", [june]), "replaces": [may_id, "9", 2.5]}))
check("replacing", (done["kind"], done["result"][0]["replaced"]), ("done", [may_id]))
lists = json.loads(call("lists", {"folder": folder})[1])
check("lists after replacing", [l["label"] for l in lists], ["June"])

done = final(job("import", {"folder": folder, "spec": spec("Gone", [os.path.join(lists_dir, "gone.csv")])}))
check("failed import", (done["kind"], "gone.csv" in done.get("error", "")), ("error", True))
done = final(job("import", {"folder": folder, "spec": spec("Odd", [june], "2026-6")}))
check("misdated import", done, {"job": 1, "kind": "error",
      "error": 'The list\'s date must be a month (2026-06) or a day (2026-06-17), not "2026-6".'})

def planned(label, as_of, paths):
    return {"carrier": "att", "as_of": as_of, "label": label, "folder": lists_dir,
            "files": [{"path": p, "size": 0, "online_only": False} for p in paths],
            "skipped": [], "bytes": 0, "online_bytes": 0, "in_database": False}
april = write_list("april.csv", 5500)
events = job("import_plan", {"folder": folder, "lists": [
    planned("Lost", "2026-03", [os.path.join(lists_dir, "lost.csv")]), planned("April", "2026-04", [april])]})
sent = [e for e in events if e["kind"] == "list"]
check("plan list payloads", [(e["index"], e["total"], e["result"]["label"]) for e in sent],
      [(0, 2, "Lost"), (1, 2, "April")])
check("plan lost list", ("outcome" in sent[0]["result"], "lost.csv" in sent[0]["result"].get("error", "")), (False, True))
check("plan added list", sent[1]["result"]["outcome"]["already"], False)
done = final(events)
check("plan done", (done["kind"], done["result"]), ("done", [e["result"] for e in sent]))

done = final(job("inspect_job", {"paths": [june]}))
check("inspection", (done["kind"], done["result"]["cells"], done["result"]["files"]), ("done", 2, 1))

# Locating: a list added here is answered from its provenance, its file gone.
june_id = [l["id"] for l in json.loads(call("lists", {"folder": folder})[1]) if l["label"] == "June"][0]
os.remove(june)
# Ids as text: only a whole signed decimal counts, and an entry needs its cells.
events = job("locate_job", {"folder": folder, "lists": [
    {"id": str(june_id), "cells": ["5301", "5300", "1"]}, {"id": f"{june_id} ", "cells": []}, {"id": june_id},
    {"id": "-", "cells": []}]})
check("locate progress", [e for e in events if e["kind"] == "progress"], [])
done = final(events)
check("located", (done["kind"], [(r["list_id"], [(f["cell"], f["path"], f["sheet"], f["row"]) for f in r["found"]],
                                  r["missing"], r["cancelled"]) for r in done["result"]]),
      ("done", [(june_id, [("5300", "june.csv", "", 2), ("5301", "june.csv", "", 3)], ["1"], False)]))
done = final(job("locate_job", {"folder": folder, "lists": [{"id": june_id, "cells": []}, {"id": 77, "cells": ["1"]}]}))
check("unknown list", done, {"job": 1, "kind": "error", "error": "List 77 is not in the cell site database."})

# A list kept with its copy, its provenance marks taken away: the copy is read
# again, what was found kept, and the next locate needs no copy.
july = write_list("july.csv", 5700)
done = final(job("import", {"folder": folder, "spec": dict(spec("July", [july], "2026-07"), copy_originals=True)}))
july_id = done["result"][0]["outcome"]["id"]
os.remove(july)
subprocess.run(["sqlite3", os.path.join(folder, "cell-sites.sqlite"), f"DELETE FROM row_lists WHERE list_id = {july_id}"],
               check=True)
want = [(july_id, [("5700", "july.csv", 2), ("5701", "july.csv", 3)], [], False)]
def located(events):
    return [(r["list_id"], [(f["cell"], f["path"], f["row"]) for f in r["found"]], r["problems"], r["cancelled"])
            for r in final(events)["result"]]
events = job("locate_job", {"folder": folder, "lists": [{"id": july_id, "cells": ["5700", "5701"]}]})
check("re-read", located(events), want)
check("re-read progress", [e["progress"]["stage"] for e in events if e["kind"] == "progress"],
      ["Finding the cells in the list's files"])
kept = subprocess.run(["sqlite3", os.path.join(folder, "cell-sites.sqlite"),
                       "SELECT list_id || ':' || cell || ':' || path || ':' || row FROM cell_sources ORDER BY cell"],
                      capture_output=True, text=True).stdout.split()
check("kept", kept, [f"{july_id}:5700:july.csv:2", f"{july_id}:5701:july.csv:3"])
import shutil
shutil.rmtree(os.path.join(folder, "originals"))
events = job("locate_job", {"folder": folder, "lists": [{"id": july_id, "cells": ["5701", "5700"]}]})
check("answered from what was kept", located(events), want)

# Lists as spreadsheets and older systems save them: "Unicode text" (UTF-16
# with its mark, tab-separated), classic Mac line ends, a single-byte code
# page. Each reads its cells; one listed again at another place is named.
rows = [["Latitude", "Longitude", "CellID", "Site Name"], ["40.1", "-75.1", "6100", "Caf\u00e9 North"],
        ["40.2", "-75.2", "6101", "Caf\u00e9 South"], ["40.9", "-75.9", "6100", "Caf\u00e9 North"]]
saved = {"unicode.txt": "\r\n".join("\t".join(row) for row in rows).encode("utf-16"),
         "mac.csv": "\r".join(",".join(row) for row in rows).encode("utf-8"),
         "western.csv": "\r\n".join(",".join(row) for row in rows).encode("cp1252")}
for number, (name, data) in enumerate(saved.items(), 1):
    path = os.path.join(lists_dir, name)
    with open(path, "wb") as f:
        f.write(data)
    done = final(job("import", {"folder": folder, "spec": spec(name, [path], f"2025-0{number}")}))
    outcome = done["result"][0].get("outcome", done)
    check(f"{name} read", (outcome.get("cells"), outcome.get("moved_cells"), outcome.get("moved_cells_named"),
                           outcome.get("note")),
          (2, 1, ["6100"], "1 cell is listed again at another place; the first place of each is kept (6100)."))
    names = subprocess.run(["sqlite3", os.path.join(folder, "cell-sites.sqlite"),
                            "SELECT group_concat(site_name, '|') FROM (SELECT site_name FROM cells "
                            "WHERE cell IN ('6100', '6101') ORDER BY cell)"],
                           capture_output=True, text=True).stdout.strip()
    check(f"{name} names", names, "Caf\u00e9 North|Caf\u00e9 South")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY

echo "cli: $failures failed"
exit $((failures > 0))
