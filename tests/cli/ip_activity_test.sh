#!/usr/bin/env bash
# Drives the IP-log page, the shared-address comparison and the attribution of
# addresses to their network operators through `zarvo call`: stores written
# from the back end's schema by tests/fixtures/case_stores.py, ASN databases
# by tests/fixtures/asn_database.pl and read back with mmdblookup.
source "$(dirname "$0")/common.sh"
root="$2"
s="$work/stores"

stores() {  # stores < SPEC
  python3 "$root/tests/fixtures/case_stores.py" "$root/backend/schema" "$s" || fail "fixture"
}

# ---- find_shared_ip_addresses ---------------------------------------------

expect find_shared_ip_addresses '{"profiles":[
  {"key":"A","events":[{"ip":"8.8.8.8:53","time":100,"source":"login"},{"ip":"10.1.2.3","time":100}]},
  {"key":"B","events":[{"ip":" 8.8.8.8 ","time":130},{"ip":"10.1.2.3","time":100}]}]}' 0 \
  '{"shared":[{"ip":"8.8.8.8","profiles":[{"key":"A","count":1,"first":100,"last":100,"uses":[{"time":100,"source":"login"}]},{"key":"B","count":1,"first":130,"last":130,"uses":[{"time":130,"source":""}]}],"closest_gap_seconds":30,"closest":{"first_key":"A","first_time":100,"second_key":"B","second_time":130}}],"unreadable":[]}' ""

# A store that is missing: the profile is unreadable and its events count.
expect find_shared_ip_addresses "{\"profiles\":[
  {\"key\":\"A\",\"store_path\":\"$work/missing.sqlite\",\"events\":[{\"ip\":\"9.9.9.9\",\"time\":5}]},
  [\"B\",[[\"9.9.9.9\",9,\"web\"]]]]}" 0 \
  '{"shared":[{"ip":"9.9.9.9","profiles":[{"key":"A","count":1,"first":5,"last":5,"uses":[{"time":5,"source":""}]},{"key":"B","count":1,"first":9,"last":9,"uses":[{"time":9,"source":"web"}]}],"closest_gap_seconds":4,"closest":{"first_key":"A","first_time":5,"second_key":"B","second_time":9}}],"unreadable":["A"]}' ""

# The texts of the returns as the comparison counts them: one line per shared
# address, "ip count-of-A count-of-B".
shared_summary() {
  "$zarvo" call find_shared_ip_addresses - 2>"$work/stderr" | python3 -c '
import json, sys
text = sys.stdin.read()
if not text:
    print("error:", open(sys.argv[1]).read().strip())
    sys.exit()
for a in json.loads(text)["shared"]:
    print(a["ip"], " ".join("%s=%d/%d" % (p["key"], p["count"], len(p["uses"])) for p in a["profiles"]),
          a["closest_gap_seconds"])
' "$work/stderr"
}
got="$(python3 -c '
import json
texts = ["[2606:4700::1]:443", "::ffff:8.8.4.4", "8.8.8.8:5x", "8.8.8.8:", "fe80::1%eth0", "192.168.0.9", "fd00::1"]
a = [{"ip": t, "time": 10} for t in texts] + [{"ip": "1.1.1.1", "time": 1000 + i} for i in range(2500)]
b = [{"ip": t, "time": 20} for t in ["2606:4700::1", "8.8.4.4", "8.8.8.8", "fe80::1", "192.168.0.9", "fd00::1"]]
b.append({"ip": "1.1.1.1", "time": 5000})
print(json.dumps({"profiles": [{"key": "A", "events": a}, {"key": "B", "events": b}]}))
' | shared_summary)"
want="2606:4700::1 A=1/1 B=1/1 10
8.8.4.4 A=1/1 B=1/1 10
1.1.1.1 A=2500/2000 B=1/1 1501"
[[ "$got" == "$want" ]] || fail "shared address texts" "got:" "$got" "want:" "$want"

expect find_shared_ip_addresses '{"profiles":[{"key":"A","events":[{"ip":"8.8.8.8","time":1.5}]}]}' 1 "" \
  "invalid args \`profiles\` for command \`find_shared_ip_addresses\`: invalid type: floating point \`1.5\`, expected i64"
expect find_shared_ip_addresses '{}' 1 "" "command find_shared_ip_addresses missing required key profiles"

# ---- attribute_ip_addresses -----------------------------------------------

# The build ships no ASN database: nothing is attributed.
expect --text attribute_ip_addresses '{"addresses":[" 8.8.8.8 ","8.8.8.8:53","  "]}' 0 \
  '{"database_available":false,"total_addresses":3,"attributed":0,"unattributed":3,"operators":[],"unattributed_ips":["8.8.8.8","8.8.8.8:53"]}' ""

# A copy of the program with a database of its own beside it.
program="$zarvo"
app="$work/app"
mkdir -p "$app/resources/geoip"
ln "$zarvo" "$app/zarvo" 2>/dev/null || cp "$zarvo" "$app/zarvo"
cp "$root/resources/geoip/carrier_ranges.json" "$app/resources/geoip/"
cat >"$work/asn.json" <<'SPEC'
{"networks": [
  {"network": "107.64.0.0/16", "asn": 20057, "organization": "AT&T Mobility LLC"},
  {"network": "8.8.8.0/24", "asn": 15169, "organization": "Google LLC"},
  {"network": "98.97.0.0/16", "asn": 14593, "organization": "Space Exploration Technologies Corporation"},
  {"network": "2606:4700::/32", "asn": 13335, "organization": "Cloudflare, Inc."},
  {"network": "9.9.9.0/24", "asn": 19281}
]}
SPEC
db="$app/resources/geoip/dbip-asn-lite.mmdb"
perl "$root/tests/fixtures/asn_database.pl" "$work/asn.json" "$db" || fail "ASN database fixture"
# The fixture holds what the checks below rely on.
for pair in "107.64.1.1 20057" "8.8.8.8 15169" "98.97.1.1 14593" "2606:4700::1111 13335"; do
  ip="${pair% *}" asn="${pair#* }"
  got="$(mmdblookup --file "$db" --ip "$ip" autonomous_system_number | tr -d ' \n')"
  [[ "$got" == "$asn<uint32>" ]] || fail "mmdblookup $ip" "got $got (want $asn<uint32>)"
done
got="$(mmdblookup --file "$db" --ip 9.9.9.9 autonomous_system_organization 2>&1)"
[[ "$got" == *"The lookup path does not match the data"* ]] || fail "mmdblookup 9.9.9.9" "got $got"

zarvo="$app/zarvo"
expect --text attribute_ip_addresses '{"addresses":["107.64.1.1"," 107.64.1.1","8.8.8.8","98.97.1.1","2606:4700::1111","9.9.9.9","5.5.5.5","8.8.8.8:53",""]}' 0 \
  '{"database_available":true,"total_addresses":9,"attributed":5,"unattributed":4,"operators":[{"organization":"AT&T Mobility","asn":20057,"kind":"Cellular","lead":"Subscriber and phone number","lead_rank":0,"count":2,"unique_ips":1,"ips":["107.64.1.1"]},{"organization":"Cloudflare, Inc.","asn":13335,"kind":"Hosting / VPN","lead":"Tenant account; end user may be masked","lead_rank":6,"count":1,"unique_ips":1,"ips":["2606:4700::1111"]},{"organization":"Google LLC","asn":15169,"kind":"Hosting / VPN","lead":"Tenant account; end user may be masked","lead_rank":6,"count":1,"unique_ips":1,"ips":["8.8.8.8"]},{"organization":"Space Exploration Technologies Corporation","asn":14593,"kind":"Satellite","lead":"Subscriber and service address","lead_rank":2,"count":1,"unique_ips":1,"ips":["98.97.1.1"]}],"unattributed_ips":["5.5.5.5","8.8.8.8:53","9.9.9.9"]}' ""

# A damaged database is no database.
head -c 100 "$work/asn.json" >"$db"
expect --text attribute_ip_addresses '{"addresses":["8.8.8.8"]}' 0 \
  '{"database_available":false,"total_addresses":1,"attributed":0,"unattributed":1,"operators":[],"unattributed_ips":["8.8.8.8"]}' ""
zarvo="$program"

# ---- read_ip_log_store_page ------------------------------------------------

stores <<'SPEC'
{
  "ips.sqlite": {"schema": "ip_logs", "rows": [
    {"row_id": 1, "ip": "8.8.8.8", "kind": "login", "time_sort": "2024-01-02T00:00:00", "payload": {"id": 1}},
    {"row_id": 2, "ip": "9.9.9.9", "kind": "", "time_sort": "", "payload": {"id": 2}},
    {"row_id": 3, "ip": "1.1.1.1", "source": "web_app", "time_sort": "2024-01-01T00:00:00", "payload": "not json"},
    {"row_id": 4, "ip": "4.4.4.4", "source": "webXapp", "time_sort": "!", "payload": {"id": 4}},
    {"row_id": 5, "ip": "2606:4700::1", "kind": "session", "time_sort": "2024-01-03T00:00:00", "payload": {"id": 5, "b": 1, "a": 2}}
  ]},
  "many.sqlite": {"schema": "ip_logs", "rows": [
    {"repeat": 1200, "ip": "8.8.8.8", "time_sort": "2024-01-01T00:00:00", "payload": {"n": "{n}"}}
  ]}
}
SPEC
page() { echo "{\"path\":\"$s/$1\",\"offset\":$2,\"limit\":$3${4:+,$4}}"; }
expect --text read_ip_log_store_page "$(page ips.sqlite 0 10)" 0 \
  '{"ok":true,"total":5,"logs":[{"id":5,"b":1,"a":2},{"id":1},null,{"id":4},{"id":2}]}' ""
expect --text read_ip_log_store_page "$(page ips.sqlite 0 10 '"sortDirection":"asc"')" 0 \
  '{"ok":true,"total":5,"logs":[null,{"id":1},{"id":5,"b":1,"a":2},{"id":2},{"id":4}]}' ""
expect --text read_ip_log_store_page "$(page ips.sqlite 0 10 '"search":"WEB_APP","sortDirection":"asc"')" 0 \
  '{"ok":true,"total":2,"logs":[null,{"id":4}]}' ""
expect --text read_ip_log_store_page "$(page ips.sqlite 0 10 '"fromDate":"2024-01-02","toDate":null,"search":" "')" 0 \
  '{"ok":true,"total":2,"logs":[{"id":5,"b":1,"a":2},{"id":1}]}' ""
expect --text read_ip_log_store_page "$(page ips.sqlite 0 0)" 0 '{"ok":true,"total":5,"logs":[]}' ""
got="$("$zarvo" call --text read_ip_log_store_page "$(page many.sqlite 0 5000)" | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["total"], len(r["logs"]))')"
[[ "$got" == "1200 1000" ]] || fail "a page of 5000" "got $got (want 1200 1000)"
expect read_ip_log_store_page "$(page missing.sqlite 0 10)" 1 "" \
  "This case's IP logs could not be found. Zarvo looked for them at $s/missing.sqlite. If the case was copied or moved from another folder or computer, copy its .data folder along with it; otherwise parse the return again."
expect read_ip_log_store_page "{\"path\":\"$s/ips.sqlite\",\"offset\":-1,\"limit\":10}" 1 "" \
  "invalid args \`offset\` for command \`read_ip_log_store_page\`: invalid value: integer \`-1\`, expected u64"

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "IP activity commands: all passed"
