#!/usr/bin/env bash
# Planning the import of an archive of carrier lists through `zarvo call
# cell_site_db` "plan", on archive trees the script makes: carrier and dated
# folders, labels, the carriers and since filters, what is passed over and
# why, lists already held, a link loop, and no database made by planning.
source "$(dirname "$0")/common.sh"

db_folder="$work/db"
mkdir -p "$db_folder"
/usr/bin/python3 - "$zarvo" "$work/archive" "$db_folder" <<'PY' || fail "plan cases"
import json, os, sqlite3, subprocess, sys

zarvo, root, db_folder = sys.argv[1], sys.argv[2], sys.argv[3]
LIST = "Latitude,Longitude,CellID\n40.1,-75.1,5100\n"

def write(path, text=LIST):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path

def plan(**args):
    done = subprocess.run([zarvo, "call", "cell_site_db", json.dumps({"action": "plan", "args": args})],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return f"exit {done.returncode}: {done.stderr.strip()}"
    return json.loads(done.stdout)

failed = 0
def check(what, got, want):
    global failed
    if got != want:
        failed += 1
        print(f"FAIL: {what}\n  got  {got}\n  want {want}")

def summary(lists):
    if isinstance(lists, str):
        return lists
    return [(l["carrier"], l["as_of"], l["label"], l["folder"][len(root) + 1:], l["in_database"]) for l in lists]

# Two dated folders under one carrier folder, the label of a folder whose
# name goes on after its date, and files lying where no list is looked for.
march = write("ATT/2026.03/sites.csv")
write("ATT/2026.04/sites.csv", LIST * 2)
write("T-Mobile/2026-03-15 Nationwide/list.txt")
write("ATT.zip", "loose in root")
write("ATT/2026.05 list.csv", "loose in a carrier folder")
write("Cellular/2026.03/sites.csv")
write("TMO Lists/2026.03/sites.csv")
want = [("att", "2026-03", "AT&T 2026-03", "ATT/2026.03", False),
        ("att", "2026-04", "AT&T 2026-04", "ATT/2026.04", False),
        ("tmobile", "2026-03-15", "T-Mobile 2026-03-15 Nationwide", "T-Mobile/2026-03-15 Nationwide", False)]
got = plan(root=root)
check("the archive", summary(got), want)
if not isinstance(got, str):
    check("a list's files", got[0]["files"], [{"path": march, "size": len(LIST), "online_only": False}])
    check("a list's bytes", (got[1]["bytes"], got[1]["online_bytes"], got[1]["skipped"]), (2 * len(LIST), 0, []))
check("a root with a trailing separator", plan(root=root + "/")[0]["folder"], root + "/ATT/2026.03")

# Carrier folder names, each alone under a root of its own.
names = {"AT&T": "att", "ATT Mobility": "att", "Cingular": "att", "Attic": "att", "T-Mobile": "tmobile",
         "TMO": "tmobile", "tmob 2020": "tmobile", "Verizon Wireless": "verizon", "VZW": "verizon",
         "Sprint PCS": "sprint", "DISH": "dish", "US Cellular": "uscellular", "USC": "uscellular",
         "Digicel": "digicel", "Flow": "flow", "Flow (Cable & Wireless)": "flow", "Cable and Wireless": "flow",
         "Cable_&_Wireless": "flow", "TMO Lists": None, "Cellular": None, "Flowers": None}
names_root = root + "-names"
for n, (name, carrier) in enumerate(names.items()):
    for under in (f"{names_root}/{n}", names_root):
        os.makedirs(os.path.join(under, name, "2026.01"), exist_ok=True)
        with open(os.path.join(under, name, "2026.01", "a.csv"), "w") as f:
            f.write(LIST)
    check(f"carrier of {name!r}", [l["carrier"] for l in plan(root=f"{names_root}/{n}")], [carrier] if carrier else [])
got = plan(root=names_root, carriers=["att"])
check("two folders of one carrier in name order", [l["folder"].split("/")[-2] for l in got],
      ["AT&T", "ATT Mobility", "Attic", "Cingular"])

# since is inclusive, and a month sorts before its own days.
write("Verizon/2026.03/a.csv"); write("Verizon/2026.04/a.csv"); write("Verizon/2026.04.15/a.csv")
check("since a month", [l["as_of"] for l in plan(root=root, carriers=["verizon"], since="2026-04")],
      ["2026-04", "2026-04-15"])
check("since a day", [l["as_of"] for l in plan(root=root, carriers=["verizon"], since="2026-04-15")], ["2026-04-15"])

# What a dated folder passes over, in its order.
for name in ("Sites.zip", "Sites.csv", "Sites - Copy.csv", "Sites - Northeast.csv", "notes.docx", "Working/old.csv"):
    write("Sprint/2026.06/" + name)
write("Sprint/2026.07/README.txt")
os.makedirs(os.path.join(root, "Sprint/2026.08"))
got = plan(root=root, carriers=["sprint"])
check("the Sites example", [(l["as_of"], [f["path"][len(l["folder"]) + 1:] for f in l["files"]], l["skipped"]) for l in got], [
    ("2026-06", ["Sites.zip"], [
        {"path": "Working", "reason": "a working copy, not the carrier's original"},
        {"path": "Sites - Copy.csv", "reason": "not a list (a copy, a cut, a declaration or notes)"},
        {"path": "notes.docx", "reason": "not a file a list comes in"},
        {"path": "Sites.csv", "reason": "another copy of Sites.zip"},
        {"path": "Sites - Northeast.csv", "reason": "a market cut from a list that is here whole"}])])

# A link back up the tree ends; the files below it are planned once.
write("Dish/2026.01/part/a.csv")
os.symlink("..", os.path.join(root, "Dish/2026.01/part/up"))
got = plan(root=root, carriers=["dish"])
check("a link loop", [[f["path"][len(l["folder"]) + 1:] for f in l["files"]] for l in got] if not isinstance(got, str) else got,
      [["part/a.csv"]])

# Planning makes no database; one already there marks the lists it holds
# by carrier and the last part of their source.
check("no database made", (summary(plan(root=root, folder=db_folder, carriers=["att"])),
                           os.path.exists(os.path.join(db_folder, "cell-sites.sqlite"))), (want[:2], False))
# An empty file is set up as a new database by the first read.
open(os.path.join(db_folder, "cell-sites.sqlite"), "w").close()
subprocess.run([zarvo, "call", "cell_site_db", json.dumps({"action": "lists", "args": {"folder": db_folder}})],
               check=True, capture_output=True)
db = sqlite3.connect(os.path.join(db_folder, "cell-sites.sqlite"))
db.execute("""INSERT INTO lists(id, carrier, as_of, precision, label, source, added_at, fingerprint) VALUES
  (1, 'att', '2026-03', 'month', 'x', 'D:\\Lists\\ATT\\2026.03\\', 'a', 'f1'),
  (2, 'verizon', '2026-04', 'month', 'x', '/old/ATT/2026.04', 'a', 'f2')""")
db.commit(); db.close()
check("lists held", [l["in_database"] for l in plan(root=root, folder=db_folder, carriers=["att"])], [True, False])

check("a root that cannot be read", plan(root=root + "/missing"),
      f"exit 1: {root}/missing could not be read: No such file or directory")
for blank in ("", "  ", None, 3):
    check(f"root {blank!r}", plan(root=blank), "exit 1: Choose the folder your lists are kept in.")
sys.exit(1 if failed else 0)
PY

echo "cli: $failures failed"
exit $((failures > 0))
