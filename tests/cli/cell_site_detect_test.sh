#!/usr/bin/env bash
# Telling dropped carrier lists from returns through `zarvo call cell_site_db`
# "detect", on trees the script makes: dated subfolders, folders that are
# lists only while every candidate is one, the walk's limits, names that are
# no list, and the carrier the first rows' network codes give.
source "$(dirname "$0")/common.sh"

/usr/bin/python3 - "$zarvo" "$work/trees" <<'PY' || fail "detect cases"
import json, os, subprocess, sys

zarvo, root = sys.argv[1], sys.argv[2]
HEADER = "Latitude,Longitude,CellID,ECGI\n"
NO_CODE = "40.1,-75.1,5100,\n"

def list_text(code_row=None, rows=45, code="310410-0000A1"):
    # `code_row` is the 1-based data row that carries a known network code.
    out = [HEADER]
    for n in range(1, rows + 1):
        out.append(f"40.1,-75.1,{5100 + n},{code}\n" if n == code_row else NO_CODE)
    return "".join(out)

def write(path, text=None):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(list_text(1) if text is None else text)
    return path

def detect(*paths):
    done = subprocess.run([zarvo, "call", "cell_site_db", json.dumps({"action": "detect", "args": {"paths": list(paths)}})],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return f"exit {done.returncode}: {done.stderr}"
    return json.loads(done.stdout)

failed = 0
def check(what, got, want):
    global failed
    if got != want:
        failed += 1
        print(f"FAIL: {what}\n  got  {got}\n  want {want}")

# Dated subfolders stand for the dropped folder: in name order, each its own
# group; the loose list beside them and an undated subfolder are not read.
dated = os.path.join(root, "dated")
a = write("dated/2024-01 Nationwide/att.csv")
b = write("dated/2024-02/tmo.csv", list_text(1, code="310260-0000A1"))
write("dated/loose.csv")
write("dated/Other/more.csv")
check("dated subfolders", detect(dated), [
    {"path": a, "carrier": "att", "group": dated + "/2024-01 Nationwide"},
    {"path": b, "carrier": "tmobile", "group": dated + "/2024-02"}])

# A folder of lists is lists while every candidate is one; a README and a
# second copy beside them are never opened, so their content does not matter.
plain = os.path.join(root, "plain")
files = [write(f"plain/{n}.csv") for n in ("a", "b", "c")]
write("plain/README.txt", "not a list at all\n")
write("plain/a (2).xlsx", "not a workbook\n")
write("plain/notes.rtf", "other kinds do not matter\n")
check("three lists", detect(plain), [{"path": f, "carrier": "att", "group": plain} for f in files])
write("plain/d.csv", "IMSI,Latitude,Longitude,CellID\n1,40,-75,5\n")
check("a call-record export beside lists", detect(plain), [])

# The walk gives up past 3,000 files of any kind.
many = os.path.join(root, "many")
listed = write("many/list.csv")
for n in range(2999):
    write(f"many/other/{n:04}.dat", "")
check("3,000 files", detect(many), [{"path": listed, "carrier": "att", "group": many}])
write("many/other/zzzz.dat", "")
check("3,001 files", detect(many), [])

# Folders six levels down are walked; one at level seven ends the walk.
deep = write("deep/1/2/3/4/5/6/list.csv")
check("six levels", detect(os.path.join(root, "deep")),
      [{"path": deep, "carrier": "att", "group": os.path.join(root, "deep")}])
write("deep/1/2/3/4/5/6/7/more.csv")
check("seven levels", detect(os.path.join(root, "deep")), [])

# Files dropped by themselves: the name rules, and the carrier of the first of
# forty rows whose code is known.
report = write("loose/Report.TXT")
rtf_zip = os.path.join(root, "loose/lists.zip")
subprocess.run(["/usr/bin/python3", "-c", f"""
import zipfile
with zipfile.ZipFile({rtf_zip!r}, "w") as z:
    z.writestr("sites.csv", {list_text(1)!r})
    z.writestr("notes.rtf", "x")
"""], check=True)
row12 = write("loose/row12.csv", list_text(12))
row41 = write("loose/row41.csv", list_text(41))
unknown = write("loose/unknown.csv", list_text(1, code="999999-0000A1"))
check("loose files", detect(report, rtf_zip, row12, row41, unknown, os.path.join(root, "missing.csv"), ""), [
    {"path": row12, "carrier": "att"}, {"path": row41, "carrier": ""}, {"path": unknown, "carrier": ""}])

check("no paths", detect(), [])
done = subprocess.run([zarvo, "call", "cell_site_db", '{"action":"detect","args":{"paths":[1,null,{}]}}'],
                      capture_output=True, text=True)
check("paths that are no text", (done.returncode, done.stdout.strip()), (0, "[]"))
done = subprocess.run([zarvo, "call", "cell_site_db", '{"action":"detect","args":null}'], capture_output=True, text=True)
check("no arguments", (done.returncode, done.stdout.strip()), (0, "[]"))
sys.exit(1 if failed else 0)
PY

echo "cli: $failures failed"
exit $((failures > 0))
