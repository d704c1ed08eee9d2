#!/usr/bin/env bash
# Drives geocode_address and reverse_geocode through `zarvo call` against the
# stand-in web service of tests/fixtures, with the real pause between the
# requests of a call. No request leaves the machine.
source "$(dirname "$0")/common.sh"
source_dir="$2"
fixtures="$source_dir/tests/fixtures"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

grant="$(python3 -c 'import json,sys; print(json.dumps({"/search": [{"json": []}, {"json": json.load(open(sys.argv[1]))}]}))' \
  "$fixtures/geocoder/search_grant_street.json")"

serve empty ZARVO_GEOCODER_BASE_URL '{}'
expect --text geocode_address '{"address":"   "}' 0 '{"ok":false,"error":"Address is empty"}' ""
requests empty 'if seen: print(len(seen), "sent")'

serve grant ZARVO_GEOCODER_BASE_URL "$grant"
expect --text geocode_address '{"address":"1200 Grant St Suite 400 Denver CO 80203"}' 0 \
  '{"displayName":"1200, Grant Street, Capitol Hill, Denver, Colorado, 80203, United States","dropped":["Suite 400"],"label":"1200 Grant Street, Denver, Colorado, 80203","latitude":39.7358261,"longitude":-104.9846795,"ok":true,"query":"1200 Grant St Denver CO 80203","streetOnly":false}' ""
requests grant '
prefix = "format=jsonv2&limit=1&addressdetails=1&q="
if [r["query"] for r in seen] != [prefix + "1200+Grant+St+Suite+400+Denver+CO+80203", prefix + "1200+Grant+St+Denver+CO+80203"]:
    print([r["query"] for r in seen])
elif seen[1]["at"] - seen[0]["at"] < 1.1:
    print("paced", seen[1]["at"] - seen[0]["at"])
if any(dict((k.lower(), v) for k, v in r["headers"]).get("user-agent") != "Zarvo/0.2 geocoding for case review" for r in seen):
    print("user agent")'

serve busy ZARVO_GEOCODER_BASE_URL '{"/search": [{"status": 503, "body": "busy"}]}'
expect --text geocode_address '{"address":"1200 Grant St Suite 400 Denver CO 80203"}' 0 \
  "{\"error\":\"OpenStreetMap's lookup service answered HTTP 503. Try again in a minute, or enter the latitude and longitude.\",\"ok\":false}" ""
requests busy 'if len(seen) != 1: print(len(seen), "sent")'

serve closed ZARVO_GEOCODER_BASE_URL '{}' --refuse
out="$("$zarvo" call --text geocode_address '{"address":"18 Oak Rd"}' 2>"$work/stderr")"
code=$?
[[ $code == 1 && -z "$out" && "$(cat "$work/stderr")" == "Failed to geocode address: "?* ]] ||
  fail "closed port" "exit $code" "stdout $out" "stderr $(cat "$work/stderr")"

# Every step finds nothing, so the whole ladder is sent.
serve floral ZARVO_GEOCODER_BASE_URL '{"/search": [{"json": []}]}'
expect --text geocode_address '{"address":"12 Floral St, Boise, ID 83702"}' 0 \
  "{\"error\":\"OpenStreetMap found no place for that address, even without its unit, quadrant (NE, SW...), ZIP or city. Check the street's name and quadrant, or enter the latitude and longitude.\",\"ok\":false}" ""
requests floral '
from urllib.parse import parse_qs
asked = [parse_qs(r["query"]) for r in seen]
if len(asked) != 4: print(len(asked), "sent")
for q in asked:
    for key in ("q", "street"):
        if key in q and "Floral" not in q[key][0]: print("without Floral:", q[key][0])
if any(b["at"] - a["at"] < 1.1 for a, b in zip(seen, seen[1:])): print("paced")'

reverse="$(python3 -c 'import json,sys; print(json.dumps({"/reverse": [{"json": json.load(open(sys.argv[1]))}]}))' \
  "$fixtures/geocoder/reverse_pennsylvania_avenue.json")"
serve reverse ZARVO_GEOCODER_BASE_URL "$reverse"
expect --text reverse_geocode '{"latitude":90.0000001,"longitude":0}' 0 \
  '{"error":"That point is not a latitude and longitude.","ok":false}' ""
requests reverse 'if seen: print(len(seen), "sent")'
expect --text reverse_geocode '{"latitude":38.8976763,"longitude":-77.0365298}' 0 \
  '{"displayName":"1600, Pennsylvania Avenue Northwest, Downtown, Washington, District of Columbia, 20500, United States","distanceMeters":0.0,"houseNumber":true,"label":"1600 Pennsylvania Avenue NW, Washington, District of Columbia, 20500","ok":true}' ""
requests reverse '
if [r["target"] for r in seen] != ["/reverse?format=jsonv2&lat=38.8976763&lon=-77.0365298&zoom=18&addressdetails=1"]:
    print([r["target"] for r in seen])'
expect reverse_geocode '{"latitude":"north","longitude":0}' 1 "" \
  'invalid args `latitude` for command `reverse_geocode`: invalid type: string "north", expected f64'

serve limited ZARVO_GEOCODER_BASE_URL '{"/reverse": [{"status": 429, "body": "slow down"}]}'
expect --text reverse_geocode '{"latitude":10,"longitude":20}' 0 \
  "{\"error\":\"OpenStreetMap's lookup service answered HTTP 429. Try again in a minute.\",\"ok\":false}" ""

echo "cli: $failures failed"
exit $((failures > 0))
