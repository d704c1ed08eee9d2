#!/usr/bin/env bash
# Ride and vehicle returns through `zarvo call` and the real back end: a Lyft
# rider production (the finished profile entry of the current revision with its
# rides and GPS logs, then its messages read back through the message page
# command), an OnStar GPS-fix export grouped into trips, a vehicle report whose
# clock zone its GPS UTC readings establish, and a Life360 location history.
source "$(dirname "$0")/common.sh"
root="$2"
production="$(build_production "$root" lyft_return "$work/case")" || fail "fixture"
"$zarvo" call parse_workbook "{\"path\":\"$production\"}" >"$work/lyft.json" 2>"$work/stderr" ||
  fail "parse_workbook lyft" "$(tail -3 "$work/stderr")"

/usr/bin/python3 -c '
import json, subprocess, sys
sys.path.insert(0, sys.argv[1])
import lyft_return as l
value = json.load(open(sys.argv[2]))
result = json.loads(value) if isinstance(value, str) else value
assert result["ok"] is True and result["detected_provider"] == "lyft", result.get("error")
(entry,) = result["profiles"]
raw = entry["raw"]
assert entry["lyft_parser_revision"] == 10 and raw["lyft_parser_revision"] == 10, entry.get("lyft_parser_revision")
assert entry["providerLabel"] == "LYFT ACCOUNT" and entry["id"] == l.USER_ID, entry["id"]
rides = raw["lyft_rides"]
assert [r["id"] for r in rides] == [l.RIDE_GPS, l.RIDE_PLAIN, l.RIDE_CANCELLED], rides
assert [len(r["gps_logs"]) for r in rides] == [3, 0, 0] and len(raw["lyft_gps_logs"]) == 3
assert "cancel" in rides[2]["status"]
out = subprocess.run([sys.argv[3], "call", "--text", "read_message_store_page",
                      json.dumps({"path": entry["communication_message_store"]["path"], "offset": 0, "limit": 50,
                                  "threadId": f"lyft:ride:{l.RIDE_GPS}"})], capture_output=True, text=True)
assert out.returncode == 0, out.stderr
got = [(m["author"], m["body"]) for m in json.loads(out.stdout)["messages"]]
assert got == [(row[2], row[4]) for row in l.MESSAGES], got
' "$root/tests/fixtures" "$work/lyft.json" "$zarvo" || fail "lyft profile, rides and messages"

for module in onstar_return berla_return life360_return; do
  production="$(build_production "$root" "$module" "$work/$module")" || fail "fixture $module"
  "$zarvo" call parse_workbook "{\"path\":\"$production\"}" >"$work/$module.json" 2>"$work/stderr" ||
    fail "parse_workbook $module" "$(tail -3 "$work/stderr")"
done

/usr/bin/python3 -c '
import json, sys
def result_of(path):
    value = json.load(open(path))
    return json.loads(value) if isinstance(value, str) else value

onstar = result_of(sys.argv[1])
assert onstar["ok"] is True and onstar["detected_provider"] == "onstar", onstar.get("error")
(vehicle,) = onstar["profiles"]
card = vehicle["onstar_vehicle"]
assert (card["trips"], card["drives"], card["single_fix_trips"], card["old_fixes"]) == (3, 2, 1, 2), card
assert [t["trip"] for t in vehicle["onstar_trips"]] == [1, 2, 3] and len(vehicle["location_records"]) == 11

berla = result_of(sys.argv[2])
assert berla["ok"] is True and berla["detected_provider"] == "berla", berla.get("error")
(report,) = berla["profiles"]
basis = report["raw"]["berla_time_basis"]
assert basis["zone"] == "America/Chicago" and basis["gps_agree"] == basis["gps_checked"] == 4, basis
assert basis["adjusted_restored"] == 1 and "contact" in report and report["locationRecords"], basis

life360 = result_of(sys.argv[3])
assert life360["ok"] is True and life360["detected_provider"] == "life360", life360.get("error")
points = {p["key"]: [r["radius_meters"] for r in p["location_records"]] for p in life360["profiles"]}
assert points["life360:avery.stone@example.com"] == ["12.5", "65", "3000"], points
' "$work/onstar_return.json" "$work/berla_return.json" "$work/life360_return.json" ||
  fail "onstar trips, vehicle report zone and life360 locations"

echo "cli rides: $failures failed"
exit $((failures > 0))
