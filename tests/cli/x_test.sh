#!/usr/bin/env bash
# One X production (signed record files, media folders, and the user's own
# archive inside it) through `zarvo call` and the real back end: the parse
# result, then the posts and direct messages read back in sent order through
# the message page command.
source "$(dirname "$0")/common.sh"
root="$2"
parse_fixture "$root" x_return

# py PYTHON-ASSERTIONS: runs them on the parse result (`result`), the
# production's X profile (`profile`) and the fixture module (`x`).
py() {
  /usr/bin/python3 -c '
import json, sys
sys.path.insert(0, sys.argv[1])
import x_return as x
value = json.load(open(sys.argv[2]))
result = json.loads(value) if isinstance(value, str) else value
profile = next((p for p in result["profiles"] if p.get("profile_id") == x.ACCOUNT_ID), None)
exec(sys.argv[3])' "$root/tests/fixtures" "$work/result.json" "$1"
}

py '
assert result["ok"] is True and result["detected_provider"] == "x", result.get("error")
assert sorted(p["profile_id"] for p in result["profiles"]) == sorted([x.ACCOUNT_ID, x.ARCHIVE_ID]), result["profiles"]
assert profile["x_usernames"][0] == x.USERNAME and profile["x_account"]["created_via"] == "web", profile["x_account"]
tweets = {row["tweet_id"]: row for row in profile["x_tweets"]}
assert tweets[x.TWEET_TWO]["mentions"][0]["screen_name"] == "friend_x", tweets
assert tweets[x.TWEET_ONE]["editable_until"] == "2018-10-10T20:49:24Z", tweets
assert profile["communication_message_store"]["count"] == x.MESSAGE_COUNT, profile["communication_message_store"]
assert profile["ip_log_store"]["count"] == x.IP_COUNT, profile["ip_log_store"]
' || fail "parse result" "$(head -c 600 "$work/result.json")"

store="$(py 'print(profile["communication_message_store"]["path"])')" || fail "message store"
page="$("$zarvo" call --text read_message_store_page "{\"path\":\"$store\",\"offset\":0,\"limit\":50}" 2>"$work/stderr")" ||
  fail "read_message_store_page" "$(tail -3 "$work/stderr")"
order="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
print(" ".join(m["artifact_type"] + ":" + m["sent"] for m in json.load(sys.stdin)["messages"]))')"
want="post:2018-10-10T20:19:24Z message:2018-10-10T21:00:00Z message:2018-10-10T21:05:00Z post:2018-10-11T06:00:00Z post:2018-10-12T10:00:00Z"
[[ "$order" == "$want" ]] || fail "posts and direct messages in sent order" "got  $order" "want $want"

echo "cli x: $failures failed"
exit $((failures > 0))
