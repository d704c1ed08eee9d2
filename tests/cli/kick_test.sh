#!/usr/bin/env bash
# A Kick production (account, chat, IP and device tables as CSV, JSON and a
# workbook) through `zarvo call` and the real back end: the parse result, then
# the chat messages read back in sent order through the message page command.
source "$(dirname "$0")/common.sh"
root="$2"
parse_fixture "$root" kick_return

# py PYTHON-ASSERTIONS: on_result for this fixture, which it names `k`.
py() { on_result "$root" kick_return "k = fixture"$'\n'"$1"; }

py '
assert result["ok"] is True and result["detected_provider"] == "kick", result.get("error")
assert len(result["profiles"]) == 1 and profile["kick_usernames"] == [k.USERNAME], result["profiles"]
assert profile["kick_chat_coverage"] == {"from": k.FIRST_CHAT, "to": k.LAST_CHAT}, profile["kick_chat_coverage"]
assert profile["kick_google_ids"] == [k.GOOGLE_ID] and profile["ip_log_store"]["count"] == k.IP_COUNT, profile
' || fail "parse result" "$(head -c 600 "$work/result.json")"

store="$(py 'print(profile["communication_message_store"]["path"])')" || fail "message store"
page="$("$zarvo" call --text read_message_store_page "{\"path\":\"$store\",\"offset\":0,\"limit\":50}" 2>"$work/stderr")" ||
  fail "read_message_store_page" "$(tail -3 "$work/stderr")"
order="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
print(" ".join(m["thread_id"] + ":" + m["sent"] for m in json.load(sys.stdin)["messages"]))')"
want="9001:2024-02-01T18:00:00Z 9002:2024-02-02T20:00:00Z 9001:2024-02-03T21:30:00Z"
[[ "$order" == "$want" ]] || fail "chat messages in sent order" "got  $order" "want $want"

echo "cli kick: $failures failed"
exit $((failures > 0))
