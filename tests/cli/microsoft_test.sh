#!/usr/bin/env bash
# A Microsoft return (the subscriber report and three header-only messages)
# through `zarvo call` and the real back end: the parse result, then the three
# headers read back through the e-mail page command with their public addresses.
source "$(dirname "$0")/common.sh"
root="$2"
parse_fixture "$root" microsoft_return

# py PYTHON-ASSERTIONS: on_result for this fixture, which it names `m`.
py() { on_result "$root" microsoft_return "m = fixture"$'\n'"$1"; }

py '
assert result["ok"] is True and result["detected_provider"] == "microsoft", result.get("error")
assert profile["microsoft_account"]["puid"] == m.PUID and profile["microsoft_aliases"] == m.ALIASES, profile
assert profile["ip_log_store"]["count"] == m.IP_COUNT, profile["ip_log_store"]
(group,) = result["email_evidence_groups"]
assert group["provider"] == "microsoft" and group["email_evidence_store"]["count"] == 3, group
' || fail "parse result" "$(head -c 600 "$work/result.json")"

store="$(py 'print(result["email_evidence_groups"][0]["email_evidence_store"]["path"])')" || fail "e-mail store"
page="$("$zarvo" call --text read_email_store_page "{\"path\":\"$store\",\"offset\":0,\"limit\":50,\"reverse\":false}" \
  2>"$work/stderr")" || fail "read_email_store_page" "$(tail -3 "$work/stderr")"
got="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
print(" ".join(r["date_utc"] + "=" + ",".join(r["public_ips"]) for r in json.load(sys.stdin)["records"]))')"
want="2024-04-01T10:00:00Z=20.1.0.101 2024-04-02T16:30:00Z=20.1.0.102 2024-04-03T06:15:00Z=20.1.0.103"
[[ "$got" == "$want" ]] || fail "the three headers with their public addresses" "got  $got" "want $want"

echo "cli microsoft: $failures failed"
exit $((failures > 0))
