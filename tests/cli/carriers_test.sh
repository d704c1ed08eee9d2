#!/usr/bin/env bash
# Carrier returns through `zarvo call` and the real back end with its cellular
# package as the program ships it: one return per carrier parsed into its
# profile, whose record store then answers the record-store commands (read
# page by page, merged with a second parse of the same return, counted in a month).
source "$(dirname "$0")/common.sh"
root="$2"
/usr/bin/python3 "$root/tests/fixtures/carrier_returns.py" "$work/returns" || fail "fixture"
for carrier in att tmobile verizon boost digicel flow; do
  "$zarvo" call parse_workbook "{\"path\":\"$work/returns/$carrier\"}" >"$work/$carrier.json" 2>"$work/stderr" ||
    fail "parse_workbook $carrier" "$(tail -3 "$work/stderr")"
done

# Each profile against its store, read whole through the program's page command.
/usr/bin/python3 - "$root/tests/fixtures" "$work" "$zarvo" <<'PY' || fail "carrier profiles"
import json, subprocess, sys
sys.path.insert(0, sys.argv[1])
import carrier_returns as f
work, zarvo = sys.argv[2], sys.argv[3]

def result_of(carrier):
    value = json.load(open(f"{work}/{carrier}.json"))
    return json.loads(value) if isinstance(value, str) else value

def stored(profile):
    store = profile["cell_events_store"]["path"]
    rows, offset = [], 0
    while True:
        out = subprocess.run([zarvo, "call", "--text", "read_record_store_page",
                              json.dumps({"path": store, "offset": offset, "limit": 4})], capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        page = json.loads(out.stdout)
        rows += [row["record"] for row in page["records"]]
        offset += 4
        if offset >= page["total"]:
            assert len(rows) == page["total"] == profile["cell_events_store"]["count"], page["total"]
            return {row["id"]: row for row in rows}

numbers = {"att": f.ATT_TARGET, "tmobile": f.TMOBILE_TARGET, "verizon": f.VERIZON_TARGET, "boost": f.BOOST_TARGET,
           "digicel": f.DIGICEL_TARGET, "flow": f.FLOW_TARGET}
events = {}
for carrier, number in numbers.items():
    result = result_of(carrier)
    assert result["ok"] is True and result["detected_provider"] == carrier, (carrier, result.get("error"))
    (profile,) = result["profiles"]
    raw = profile.get("raw", profile)
    assert raw["provider"] == carrier and raw["phone_number"] == number, (carrier, raw.get("phone_number"))
    events[carrier] = stored(raw)
    kinds = {}
    for event in events[carrier].values():
        kinds[event["kind"]] = kinds.get(event["kind"], 0) + 1
    assert raw["cellular_summary"] == kinds, (carrier, raw["cellular_summary"], kinds)
    months = raw["cell_site_contribution"]["months"]
    assert all(m["cells"] and m["records"] for m in months), (carrier, months)
    if carrier in ("att", "digicel", "flow"):
        assert months, carrier

att = result_of("att")["profiles"][0]
att = att.get("raw", att)
assert att["imei"] == f.ATT_IMEI and att["subscriber"]["imei"] == f.ATT_IMEI, att["imei"]
assert att["subscriber"]["cricket"]["name"] == "Riley Example"
unplaced = {(carrier, event["unplaced"]) for carrier, rows in events.items() for event in rows.values()
            if event.get("unplaced")}
assert {("att", "wifi_call"), ("att", "toll_record"), ("att", "unknown_radius"), ("tmobile", "tmobile_5g_unrecorded"),
        ("verizon", "charging_id_early"), ("verizon", "charging_id_repeat"), ("verizon", "no_data_exchanged"),
        ("verizon", "ims")} <= unplaced, unplaced
assert any(ref.get("unplaced") == "market_unknown" for e in events["verizon"].values() for ref in e["cells"])
rules = sorted(e["map_basis"]["rule"] for e in events["verizon"].values() if e.get("map_basis"))
assert rules == ["first_enodeb_in_records", "first_event"], rules
assert {ref["network"] for e in events["boost"].values() for ref in e["cells"]} == {"dish"}
PY

# A second parse of the Verizon return merges into the first keeping each event once.
first="$(/usr/bin/python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); r=json.loads(v) if isinstance(v,str) else v; p=r["profiles"][0]; print(p.get("raw",p)["cell_events_store"]["path"])' "$work/verizon.json")"
"$zarvo" call parse_workbook "{\"path\":\"$work/returns/verizon\"}" >"$work/again.json" 2>"$work/stderr" ||
  fail "second parse_workbook" "$(tail -3 "$work/stderr")"
again="$(/usr/bin/python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); r=json.loads(v) if isinstance(v,str) else v; p=r["profiles"][0]; print(p.get("raw",p)["cell_events_store"]["path"])' "$work/again.json")"
[[ -n "$again" && "$again" != "$first" ]] || fail "second parse wrote its own store" "$again"
merged="$("$zarvo" call --text merge_record_stores "{\"existingPath\":\"$first\",\"incomingPath\":\"$again\"}" \
  2>"$work/stderr")" || fail "merge_record_stores" "$(tail -3 "$work/stderr")"
count="$(printf '%s' "$merged" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["count"])')"
[[ "$count" == 10 ]] || fail "the merged store keeps each event once" "$merged"

# The events of March 2024 counted by the range command.
counted="$("$zarvo" call --text count_record_stores_in_range \
  "{\"paths\":[\"$first\"],\"fromDate\":\"2024-03-01\",\"toDate\":\"2024-03-31\"}" 2>"$work/stderr")" ||
  fail "count_record_stores_in_range" "$(tail -3 "$work/stderr")"
[[ "$counted" == "[{\"in_range\":10,\"path\":\"$first\",\"total\":10,\"undated\":0}]" ]] ||
  fail "the month's events counted" "$counted"
counted="$("$zarvo" call --text count_record_stores_in_range \
  "{\"paths\":[\"$first\"],\"fromDate\":\"2024-03-02\",\"toDate\":\"2024-03-31\"}" 2>"$work/stderr")"
[[ "$counted" == "[{\"in_range\":8,\"path\":\"$first\",\"total\":10,\"undated\":0}]" ]] ||
  fail "the events from the second of the month counted" "$counted"

# The AT&T return's cells as month lists of a cell-site database, as the screens send them: each list
# records every file of the return it came from.
contribution="$(/usr/bin/python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); r=json.loads(v) if isinstance(v,str) else v; p=r["profiles"][0]; c=p.get("raw",p)["cell_site_contribution"]; print(json.dumps({"folder":sys.argv[2],"carrier":c["carrier"],"label":c["label"],"months":c["months"],"files":c["files"]}))' "$work/att.json" "$work/cells")"
added="$("$zarvo" call cell_site_db "{\"action\":\"add_return_cells\",\"args\":$contribution}" 2>"$work/stderr")" ||
  fail "add_return_cells" "$(tail -3 "$work/stderr")"
files="$(ls "$work/returns/att" | wc -l)"
[[ "$(printf '%s' "$added" | /usr/bin/python3 -c 'import json,sys; print([m["new_files"] for m in json.load(sys.stdin)])')" == "[$files]" ]] ||
  fail "the month list records the return's files" "$added"

echo "cli carriers: $failures failed"
exit $((failures > 0))
