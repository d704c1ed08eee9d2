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

echo "cli: $failures failed"
exit $((failures > 0))
