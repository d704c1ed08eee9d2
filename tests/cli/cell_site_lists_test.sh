#!/usr/bin/env bash
# The rules of carrier list intake through the test program list_probe beside
# the build's tests, called as the program calls them: header recognition,
# list dates, file-name rules, copies and cuts, and the records the list
# actions read and write.
source "$(dirname "$0")/common.sh"
probe="$(dirname "$zarvo")/cellular/cell_site_db/list_probe"
[[ -x "$probe" ]] || { fail "no list_probe at $probe"; echo "cli: $failures failed"; exit 1; }

/usr/bin/python3 - "$probe" <<'PY' || fail "probe cases"
import json, subprocess, sys

CUT = "a market cut from a list that is here whole"
# Kind numbers of the header map.
LAT, LON, AZ, SITE_ID, ADDRESS, CITY, CGI, CELL_ID, NODE, CELL_NUMBER, SWITCH, SECTOR = 0, 1, 2, 4, 6, 7, 11, 12, 13, 14, 20, 23

def header(cells, columns, five_g=False):
    return ["header", cells], {"columns": {str(k): i for k, i in columns.items()}, "width": len(cells), "five_g": five_g}

cases = [
    header(["Latitude", " LONG ", "Azimuth (Deg)"], {LAT: 0, LON: 1, AZ: 2}),
    header(["lat", "x", "y", "latitude"], {LAT: 3}),
    header(["Cell", "Cell ID"], {CELL_ID: 1}),
    header(["USID", "Site_ID"], {SITE_ID: 0}),
    header(["Sector", "Sector Number"], {SECTOR: 0, CELL_NUMBER: 1}),
    header(["Switch", "Cell Number", "Latitude"], {SWITCH: 0, SITE_ID: 1, LAT: 2}),
    header(["Switch", "Cell Number", "ECGI"], {SWITCH: 0, CELL_NUMBER: 1, CGI: 2}),
    header(["gNB ID"], {NODE: 0}, True),
    header(["GNODEB"], {NODE: 0}, True),
    header(["gnodeb_id"], {NODE: 0}, True),
    header(["eNB"], {NODE: 0}),
    header(["ENodeB_ID"], {NODE: 0}),
    header(["E/G NodeB ID"], {NODE: 0}),
    header(["Lat.", "Latitude (WGS84)"], {}),
    header(["\u00a0Latitude\u00a0", "\tLongitude\t"], {LAT: 0, LON: 1}),
    header(["Site_Address", "site_adress"], {ADDRESS: 1}),
    header([], {}),
    header(["a", "", "b"], {}),

    (["cell_date", "1/5/2024"], "2024-01-05"),
    (["cell_date", "01/15/2024 10:00:00"], "2024-01-15"),
    (["cell_date", "2024/3/7"], "2024-03-07"),
    (["cell_date", "03-07-2024"], "2024-03-07"),
    (["cell_date", "1/15/24"], "0024-01-15"),
    (["cell_date", "15/01/2024"], ""),
    (["cell_date", "2024-01-15T10:00:00"], ""),
    (["cell_date", "20240115"], ""),
    (["cell_date", "Jan 15, 2024"], ""),
    (["cell_date", "2023-02-29"], ""),

    (["name_date", "ATT_20240115.csv"], "2024-01-15"),
    (["name_date", "list_20241315_20240201.csv"], "2024-02-01"),
    (["name_date", "ATT_2024-01-15.csv"], "2024-01"),
    (["name_date", "ATT_2024_01.csv"], "2024-01"),
    (["name_date", "ATT_202401.csv"], ""),
    (["name_date", "x12024-01.csv"], ""),
    (["name_date", "ATT_12312023.csv"], ""),
    (["name_date", "list_19991231.csv"], ""),
    (["name_date", "Jan 2024.xlsx"], "2024-01"),
    (["name_date", "JANUARY-2024.csv"], "2024-01"),
    (["name_date", "2024 Jan.csv"], ""),
    (["name_date", "Market 2024.csv"], "2024-03"),
    (["name_date", "2024-05 sites 20240115.csv"], "2024-01-15"),

    (["rank", "zip"], 0), (["rank", "txt"], 1), (["rank", "csv"], 2), (["rank", "xlsx"], 3),
    (["rank", "xlsm"], 4), (["rank", "xls"], 5), (["rank", "pdf"], 9), (["rank", "CSV"], 9),

    (["skipped", "Networking/list.csv"], True),
    (["skipped", "working.csv"], False),
    (["skipped", "Sites - Copy.csv"], True),
    (["skipped", "~$Sites.xlsx"], True),
    (["skipped", "README.txt"], True),
    (["skipped", "Custodian Declaration.pdf"], True),
    (["skipped", "sites_processed.csv"], True),
    (["skipped", "Switch IAPs.xlsx"], True),
    (["skipped", "x_chunk_2.csv"], True),
    (["skipped", "__MACOSX/sites.csv"], True),
    (["skipped", "By Region\\sites.csv"], True),
    (["skipped", "lists/By Region\\x/sites.csv"], True),
    (["skipped", ""], False),
    (["skipped", "lists/"], False),
    (["skipped", "/archive/Working Copies/x"], True),

    (["dated_folder", "2026.03"], ["2026-03", ""]),
    (["dated_folder", "2026-03-15 Nationwide"], ["2026-03-15", "Nationwide"]),
    (["dated_folder", "2026_03_15"], ["2026-03-15", ""]),
    (["dated_folder", "2026 03 15"], ["2026-03", "15"]),
    (["dated_folder", "2024-02-30"], ["2024-02", "30"]),
    (["dated_folder", "2026-03-150"], ["2026-03", "150"]),
    (["dated_folder", "1989-12"], None), (["dated_folder", "2100-01"], None), (["dated_folder", "2026-13"], None),
    (["dated_folder", "2026-00"], None), (["dated_folder", "202603"], None), (["dated_folder", "2026-3"], None),

    (["copies", []], {"kept": [], "dropped": []}),
    (["copies", [["/a/Sites.csv", "Sites.csv", 2, 0], ["/a/Sites.zip", "Sites.zip", 0, 0],
                 ["/a/Sites - Northeast.csv", "Sites - Northeast.csv", 2, 0]]],
     {"kept": ["/a/Sites.zip"], "dropped": [["/a/Sites.csv", "another copy of Sites.zip"], ["/a/Sites - Northeast.csv", CUT]]}),
    (["copies", [["0", "Sites.csv", 2, 0], ["1", "sites (2).csv", 2, 0]]],
     {"kept": ["0"], "dropped": [["1", "another copy of Sites.csv"]]}),
    (["copies", [["0", "sites.csv", 2, 1], ["1", "sites.csv", 2, 0]]],
     {"kept": ["1"], "dropped": [["0", "another copy of sites.csv"]]}),
    (["copies", [["0", "Sites - Northeast.csv", 2, 0]]], {"kept": ["0"], "dropped": []}),
    (["copies", [["0", "A - B - C.csv", 2, 0], ["1", "A - B.csv", 2, 0]]], {"kept": ["0", "1"], "dropped": []}),
    (["copies", [["0", "Sites - Northeast.csv", 2, 0], ["1", "Sites - Northeast (2).csv", 2, 0], ["2", "Sites.csv", 2, 0]]],
     {"kept": ["2"], "dropped": [["1", "another copy of Sites - Northeast.csv"], ["0", CUT]]}),
]

SPEC = {"carrier": "att", "as_of": "2026-03", "label": "ATT March", "source": "", "files": ["/l/att.csv"],
        "copy_originals": False}
PLAN = {"carrier": "tmobile", "as_of": "2026-03-15", "label": "T-Mobile", "folder": "/a/2026-03-15",
        "files": [{"path": "/a/2026-03-15/Sites.zip", "size": 18446744073709551615, "online_only": True}],
        "skipped": [{"path": "Sites.csv", "reason": "another copy of Sites.zip"}],
        "bytes": 18446744073709551615, "online_bytes": 0, "in_database": False}
def ok(value): return {"ok": value}
def refused(text): return {"error": text}
records = [
    (["ListSpec", {"carrier": "att", "as_of": "2026-03", "label": "ATT March", "files": ["/l/att.csv"]}], ok(SPEC)),
    (["ListSpec", dict(SPEC, source=None)], refused("invalid type: null, expected a string")),
    (["ListSpec", {"carrier": "att", "as_of": "2026-03", "label": "x"}], refused("missing field `files`")),
    (["ListSpec", {"as_of": "2026-03", "label": "x"}], refused("missing field `carrier`")),
    (["ListSpec", {"carrier": 7, "as_of": 3, "label": "x", "files": []}], refused("invalid type: integer `3`, expected a string")),
    (["ListSpec"], refused("invalid type: null, expected struct ListSpec")),
    (["ListSpec", dict(SPEC, note={"say": 1})], ok(SPEC)),
    (["ListSpec", ["att", "2026-03", "ATT March", "", ["/l/att.csv"]]], ok(SPEC)),
    (["ListSpec", ["att", "2026-03", "x", ["/l/att.csv"]]], refused("invalid type: sequence, expected a string")),
    (["ListSpec", ["att", "2026-03"]], refused("invalid length 2, expected struct ListSpec with 6 elements")),
    (["ListSpec", ["att", "2026-03", "x", "", [], False, 1]], refused("invalid length 7, expected fewer elements in array")),
    (["[PlannedList]", [PLAN]], ok([PLAN])),
    (["PlannedList", {k: v for k, v in PLAN.items() if k != "in_database"}], refused("missing field `in_database`")),
    (["PlannedFile", {"path": "a", "size": -1, "online_only": False}], refused("invalid value: integer `-1`, expected u64")),
    (["PlannedFile", {"path": "a", "size": 12.0, "online_only": False}], refused("invalid type: floating point `12.0`, expected u64")),
    (["PlannedFile", {"path": "a", "size": "12", "online_only": False}], refused('invalid type: string "12", expected u64')),
    (["Skipped", ["x", "why"]], ok({"path": "x", "reason": "why"})),
    (["[PlannedList]", []], ok([])),
    (["[PlannedList]", {}], refused("invalid type: map, expected a sequence")),
    (["[ReturnMonth]", [{"month": "2026-01", "cells": []}]], ok([{"month": "2026-01", "records": 0, "cells": []}])),
    (["ReturnMonth", ["2026-01", 2]], refused("invalid length 2, expected struct ReturnMonth with 3 elements")),
    (["ReturnCell", {"cell": "1", "latitude": 33, "longitude": -117.5, "azimuth": None}],
     ok({"cell": "1", "latitude": 33.0, "longitude": -117.5, "azimuth": None, "beamwidth": None, "site_name": "",
         "address": "", "tech": ""})),
    (["ReturnCell", {"cell": "1", "latitude": 1, "longitude": 2, "site_name": None}], refused("invalid type: null, expected a string")),
    (["ReturnCell", ["42", 1.5, 2]],
     ok({"cell": "42", "latitude": 1.5, "longitude": 2.0, "azimuth": None, "beamwidth": None, "site_name": "",
         "address": "", "tech": ""})),
]
cases += [(["record"] + request, answer) for request, answer in records]

def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True)

requests = "".join(compact(request) + "\n" for request, _ in cases)
got = subprocess.run([sys.argv[1]], input=requests, capture_output=True, text=True, check=True).stdout.splitlines()
wrong = 0
for (request, answer), line in zip(cases, got + [None] * len(cases)):
    # Compared as text, so that 33.0 is not taken for 33 and key order shows.
    if line != compact(answer):
        wrong += 1
        print(f"FAIL: {compact(request)}\n  got  {line}\n  want {compact(answer)}")
sys.exit(1 if wrong else 0)
PY

# Workbook lists read through the probe, from workbooks written here: xlsx by
# openpyxl, xls by xlwt.
/usr/bin/python3 - "$probe" <<'PY' || fail "workbook cases"
import datetime, json, os, subprocess, sys, tempfile, zipfile
import openpyxl, xlwt

work = tempfile.mkdtemp(prefix="zarvo-workbooks-")
H = ["Site", "Latitude", "Longitude"]

def xlsx(name, sheets, date1904=False, hidden=()):
    book = openpyxl.Workbook()
    book.remove(book.active)
    if date1904:
        book.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for title, cells in sheets:
        sheet = book.create_sheet(title)
        if title in hidden:
            sheet.sheet_state = "hidden"
        for (row, column), value in cells.items():
            cell = sheet.cell(row=row, column=column, value=value[0] if isinstance(value, tuple) else value)
            if isinstance(value, tuple):
                cell.number_format = value[1]
    path = os.path.join(work, name)
    book.save(path)
    return path

def rows(*lines, start=1):
    return {(start + r, 1 + c): v for r, line in enumerate(lines) for c, v in enumerate(line) if v is not None}

def probe(*requests):
    text = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines()]

def header(cells, answer=True): return ["header", cells, answer]
def pos(sheet, row): return ["position", sheet, row]
def row(cells): return ["row", cells]

notes = {(r, 1): f"note {r}" for r in range(1, 46)}
cases = []
def both(path, calls, result=None, options=None):
    for reader in ("cells", "ranges"):
        cases.append((["workbook", path, reader] + ([options] if options else []), {"calls": calls, "result": result}))

both(xlsx("title.xlsx", [("Title", rows(["June sites"])), ("Data", rows(H, ["A", 33.7, -84.3], start=2))]),
     [header(H), pos("Data", 3), row(["A", "33.7", "-84.3"])])
both(xlsx("two.xlsx", [("East", rows(H, ["e", 1, 2])), ("West", rows(["Latitude"], [3.5]))]),
     [header(H), pos("East", 2), row(["e", "1", "2"]), header(["Latitude"]), pos("West", 2), row(["3.5"])])
both(xlsx("refused.xlsx", [("One", rows(H, ["a", 1, 2])), ("Two", rows(H, ["b", 3, 4]))]),
     [header(H, False), header(H), pos("Two", 2), row(["b", "3", "4"])], options={"refuse_headers": 1})
both(xlsx("stop.xlsx", [("One", rows(H, ["a", 1, 2], ["b", 3, 4]))]),
     [header(H), pos("One", 2), row(["a", "1", "2"]), pos("One", 3), row(["b", "3", "4"])], "Canceled.",
     options={"stop_at": 2, "stop": "Canceled."})
six = ["Site", "Latitude", "Longitude", "Azimuth", "Tech", "Notes"]
gap = xlsx("gap.xlsx", [("S", {**rows(six, start=3), (7, 2): "33.5", (7, 4): 120})])
cases.append((["workbook", gap, "cells"], {"calls": [header(six), pos("S", 7), row(["", "33.5", "", "120", "", ""])],
                                           "result": None}))
cases.append((["workbook", gap, "ranges"], {"calls": [header(six)] + sum(([pos("S", r), row([""] * 6)] for r in (4, 5, 6)), [])
                                            + [pos("S", 7), row(["", "33.5", "", "120", "", ""])], "result": None}))
both(xlsx("notes.xlsx", [("S", {**notes, **rows(H, ["a", 1, 2], start=46)})]), [])
both(xlsx("low.xlsx", [("S", rows(H, ["a", 1, 2], start=60))]), [header(H), pos("S", 61), row(["a", "1", "2"])])
both(xlsx("hidden.xlsx", [("Shown", rows(["nothing"])), ("Kept", rows(H, ["h", 1, 2]))], hidden=("Kept",)),
     [header(H), pos("Kept", 2), row(["h", "1", "2"])])

# The values of cell_text as openpyxl writes them.
V = ["Site", "Latitude", "Int", "Float", "Neg", "Big", "Bool", "Err", "Date", "Leap", "One", "Time", "Text"]
values = ["s", 33.749, 310410, 310410.0, -0.0, 1e15, True, "=1/0",
          (45000.75, "yyyy-mm-dd hh:mm"), (60, "yyyy-mm-dd"), (1, "d/m/yy"), (0.5, "[h]:mm"), " x "]
want = ["s", "33.749", "310410", "310410", "0", "1000000000000000", "true", "", "2023-03-15", "1900-02-28",
        "1899-12-31", "1899-12-30", " x "]
typed = xlsx("values.xlsx", [("V", rows(V, values))])
# openpyxl leaves formula results out; give the error cell its cached value by hand.
with zipfile.ZipFile(typed) as z:
    members = {n: z.read(n) for n in z.namelist()}
sheet = members["xl/worksheets/sheet1.xml"].decode()
members["xl/worksheets/sheet1.xml"] = sheet.replace("<f>1/0</f><v></v>", "<f>1/0</f><v>#DIV/0!</v>").replace(
    '<c r="H2">', '<c r="H2" t="e">').encode()
with zipfile.ZipFile(typed, "w", zipfile.ZIP_DEFLATED) as z:
    for n, b in members.items():
        z.writestr(n, b)
both(typed, [header(V), pos("V", 2), row(want)])
both(xlsx("mac.xlsx", [("M", rows(["Latitude", "Day"], [1, datetime.date(2024, 1, 15)]))], date1904=True),
     [header(["Latitude", "Day"]), pos("M", 2), row(["1", "2024-01-15"])])

# Rich and inline strings, written by hand as openpyxl writes neither.
rich = os.path.join(work, "rich.xlsx")
with zipfile.ZipFile(typed) as z:
    members = {n: z.read(n) for n in z.namelist()}
members["xl/worksheets/sheet1.xml"] = (
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    '<row r="1"><c r="A1" t="inlineStr"><is><r><t>Lati</t></r><r><t>tude</t></r><rPh><t>x</t></rPh></is></c>'
    '<c r="B1" t="s"><v>0</v></c></row><row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>1</v></c></row>'
    '</sheetData></worksheet>').encode()
members["xl/sharedStrings.xml"] = (
    '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Name</t></si>'
    '<si><r><t>Tower</t></r><r><rPr><b/></rPr><t xml:space="preserve"> 7</t></r><rPh><t>tawa</t></rPh></si></sst>').encode()
with zipfile.ZipFile(rich, "w", zipfile.ZIP_DEFLATED) as z:
    for n, b in members.items():
        z.writestr(n, b)
both(rich, [header(["Latitude", "Name"]), pos("V", 2), row(["1", "Tower 7"])])

# A sheet with a DOCTYPE is refused with the reader's text; as a range it is passed over.
doctype = os.path.join(work, "doctype.xlsx")
members["xl/worksheets/sheet1.xml"] = b'<?xml version="1.0"?><!DOCTYPE w [<!ENTITY e "e">]>' + members["xl/worksheets/sheet1.xml"]
with zipfile.ZipFile(doctype, "w", zipfile.ZIP_DEFLATED) as z:
    for n, b in members.items():
        z.writestr(n, b)
cases.append((["workbook", doctype, "cells"], {"calls": [], "result":
              "xl/worksheets/sheet1.xml holds a document type declaration (DOCTYPE), which no workbook part has"}))
cases.append((["workbook", doctype, "ranges"], {"calls": [], "result": None}))

# The same values from an xls workbook: booleans are 1 and 0 there.
book = xlwt.Workbook()
book.add_sheet("Title").write(0, 0, "Cell sites")
sheet = book.add_sheet("V")
style = {f: xlwt.easyxf(num_format_str=f) for f in ("yyyy-mm-dd hh:mm", "yyyy-mm-dd", "d/m/yy", "[h]:mm")}
xls_values = ["s", 33.749, 310410, 310410.0, -0.0, 1e15, True, None, (45000.75, "yyyy-mm-dd hh:mm"),
              (60, "yyyy-mm-dd"), (1, "d/m/yy"), (0.5, "[h]:mm"), " x "]
for c, name in enumerate(V):
    sheet.write(2, c, name)
for c, value in enumerate(xls_values):
    if isinstance(value, tuple):
        sheet.write(3, c, value[0], style[value[1]])
    elif value is not None:
        sheet.write(3, c, value)
xls = os.path.join(work, "values.xls")
book.save(xls)
xls_want = list(want)
xls_want[6] = "1"
cases.append((["workbook", xls, "ranges"], {"calls": [header(V), pos("V", 4), row(xls_want)], "result": None}))
cases.append((["workbook", xls, "cells"], {"calls": [], "result": "only xlsx and xlsm sheets are streamed cell by cell"}))
cases.append((["workbook", os.path.join(work, "gone.xlsx"), "cells"], {"calls": [], "result": None}))

got = probe(*[request for request, _ in cases])
wrong = 0
for (request, answer), line in zip(cases, got):
    if request[1].endswith("gone.xlsx"):
        ok = line["calls"] == [] and isinstance(line["result"], str) and line["result"].startswith("i/o error")
    else:
        ok = line == answer
    if not ok:
        wrong += 1
        print(f"FAIL: {json.dumps(request)}\n  got  {json.dumps(line)}\n  want {json.dumps(answer)}")
sys.exit(1 if wrong else 0)
PY

# Any list file through the probe: plain files, zip member chains (7z writes
# the Deflate64 and the encrypted members), the expansion of given paths, and
# the delimiter and splitting rules.
/usr/bin/python3 - "$probe" <<'PY' || fail "list file cases"
import io, json, os, shutil, subprocess, sys, tempfile, zipfile
import openpyxl, xlwt

work = tempfile.mkdtemp(prefix="zarvo-list-files-")
CSV = "Latitude,Longitude\n1,2\n"
H = ["Latitude", "Longitude"]
TEXT_CALLS = [["header", H, True], ["position", "", 2], ["row", ["1", "2"]]]

def write(name, data):
    path = os.path.join(work, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    return path

def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)
    return raw.getvalue()

def xlsx_bytes(sheets):
    book = openpyxl.Workbook()
    book.remove(book.active)
    for title, rows in sheets:
        sheet = book.create_sheet(title)
        for row in rows:
            sheet.append(row)
    raw = io.BytesIO()
    book.save(raw)
    return raw.getvalue()

def xls_bytes():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Old")
    for c, v in enumerate(H):
        sheet.write(0, c, v)
    sheet.write(1, 0, 1)
    sheet.write(1, 1, 2)
    raw = io.BytesIO()
    book.save(raw)
    return raw.getvalue()

PAGE = "<html><table><tr><td>Latitude</td><td>Longitude</td></tr><tr><td>1</td><td>2</td></tr></table>"
MAIL = ("MIME-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<table><tr><td>Lati=\r\ntude</td>"
        "<td>Longitude</td></tr><tr><td>1</td><td>2</td></tr></table>")
TABLE_CALLS = TEXT_CALLS
def sheet_calls(sheet): return [["header", H, True], ["position", sheet, 2], ["row", ["1", "2"]]]

cases = []
def reads(path, members, calls, result=None, options=None):
    cases.append((["list_file", path, members] + ([options] if options else []), {"calls": calls, "result": result}))

reads(write("LIST.CSV", CSV), [], TEXT_CALLS)
pdf = write("report.pdf", CSV)
reads(pdf, [], [], pdf + " is not a list Zarvo reads (CSV, text or Excel).")
reads(write("page.xls", PAGE), [], TABLE_CALLS)
reads(write("mail.xlsx", MAIL), [], TABLE_CALLS)
fake = write("really.xls", xlsx_bytes([("S", [H])]))
reads(fake, [], [], fake + " could not be opened as a workbook: the file is not a legacy Excel workbook (no compound file header)")
two = write("two.xlsx", xlsx_bytes([("A", [H, [1, 2], [3, 4]]), ("B", [H, [5, 6]])]))
for stop in ("enough", "Canceled."):
    reads(two, [], sheet_calls("A"), stop, {"stop_at": 1, "stop": stop})
# Sheet B's XML broken after sheet A was streamed: read again as ranges, every row of A once.
with zipfile.ZipFile(two) as z:
    members = {n: z.read(n) for n in z.namelist()}
members["xl/worksheets/sheet2.xml"] = members["xl/worksheets/sheet2.xml"].replace(b"</row>", b"</rows>", 1)
broken = write("broken.xlsx", zip_bytes(members.items()))
reads(broken, [], sheet_calls("A") + [["position", "A", 3], ["row", ["3", "4"]]])

inner = zip_bytes([("list.csv", CSV), ("old.xlsx", xls_bytes()), ("page.xls", PAGE), ("notes.pdf", CSV)])
chain = write("chain.zip", zip_bytes([("in/inner.zip", inner), ("plain.txt", "no zip"), ("top.csv", CSV)]))
reads(chain, ["top.csv"], TEXT_CALLS)
reads(chain, ["in/inner.zip", "list.csv"], TEXT_CALLS)
reads(chain, ["in/inner.zip", "old.xlsx"], sheet_calls("Old"))
reads(chain, ["in/inner.zip", "page.xls"], TABLE_CALLS)
reads(chain, ["in/inner.zip", "notes.pdf"], [])
reads(chain, ["in/inner.zip", "gone.csv"], [], "gone.csv is not in the zip: specified file not found in archive")

seven = shutil.which("7z")
write("seven/list.csv", CSV)
for label, options in (("deflate64", ["-mm=Deflate64"]), ("locked", ["-psecret"])):
    subprocess.run([seven, "a", "-tzip", "-bd", *options, os.path.join(work, label + ".zip"), "list.csv"],
                   cwd=os.path.join(work, "seven"), check=True, stdout=subprocess.DEVNULL)
reads(os.path.join(work, "deflate64.zip"), ["list.csv"], TEXT_CALLS)
reads(os.path.join(work, "locked.zip"), ["list.csv"], [],
      "list.csv is not in the zip: unsupported Zip archive: Password required to decrypt file")

# A stored member zip whose bytes fail their checksum ends the expansion.
damaged = bytearray(zip_bytes([("inner.zip", zip_bytes([("list.csv", CSV)], zipfile.ZIP_STORED))], zipfile.ZIP_STORED))
at = damaged.index(b"Latitude")
damaged[at] = ord("l")
damaged_path = write("damaged.zip", bytes(damaged))

expands = []
lists = write("Lists.zip", zip_bytes([("Verizon/June.xlsx", "1234"), ("Verizon/readme.txt", "x"),
                                      ("__MACOSX/._June.xlsx", "x"), ("outer.zip", zip_bytes([("list.csv", CSV)])),
                                      ("bad.zip", "not a zip"), ("b.CSV", CSV), ("list.pdf", "x"),
                                      ("2024.06/list", "x")]))
expands.append((["expand", lists], {"ok": [{"path": lists, "members": ["Verizon/June.xlsx"], "size": 4},
                                           {"path": lists, "members": ["outer.zip", "list.csv"], "size": len(CSV)},
                                           {"path": lists, "members": ["b.CSV"], "size": len(CSV)}]}))
plain = write("June.CSV", CSV)
expands.append((["expand", plain], {"ok": [{"path": plain, "members": [], "size": len(CSV)}]}))
gone = os.path.join(work, "gone.csv")
expands.append((["expand", gone], {"ok": [{"path": gone, "members": [], "size": 0}]}))

Q = '"'
rules = [(["delimiter", line], want) for line, want in [
    ("lat;lon;cell", ";"), ("a,b;c;d", ";"), ("a,b|c", ","), ("a|b\tc", "|"), ("plain", ",")]]
rules += [(["split", line.replace("Q", Q), ","], [f.replace("Q", Q) for f in want]) for line, want in [
    ("QMain St, Suite 2Q,33.1", ["Main St, Suite 2", "33.1"]), ("QaQQbQ,c", ["aQb", "c"]), ("QaQb,c", ["ab", "c"]),
    ("xQyQ,z", ["xQyQ", "z"]), ("a,", ["a", ""]), ("QaLFbQ,c".replace("LF", "\n"), ["a\nb", "c"])]]
rules.append((["split", Q + "abc", ","], {"error": "the quoted field that opens on line 1 is never closed"}))

requests = [r for r, _ in cases + expands + rules] + [["list_file", damaged_path, ["inner.zip", "list.csv"]],
                                                      ["expand", damaged_path]]
text = "".join(json.dumps(r) + "\n" for r in requests)
got = [json.loads(l) for l in subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True,
                                             check=True).stdout.splitlines()]
wrong = 0
for (request, answer), line in zip(cases + expands + rules, got):
    if line != answer:
        wrong += 1
        print(f"FAIL: {json.dumps(request)}\n  got  {json.dumps(line)}\n  want {json.dumps(answer)}")
read_damaged, expand_damaged = got[-2], got[-1]
if not (read_damaged["result"] or "").startswith("inner.zip could not be read from the zip: ") or \
        "Invalid checksum" not in read_damaged["result"] or expand_damaged != {"error": read_damaged["result"]}:
    wrong += 1
    print(f"FAIL: damaged member zip\n  got  {read_damaged} and {expand_damaged}")
sys.exit(1 if wrong else 0)
PY

echo "cli: $failures failed"
exit $((failures > 0))
