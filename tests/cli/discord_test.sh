#!/usr/bin/env bash
# One Discord production (with the user's own data package inside it) through
# `zarvo call` and the real back end: the parse result, then one channel read
# back through the message page and thread member commands, and the media
# store's links of each attachment to its message.
source "$(dirname "$0")/common.sh"
root="$2"
parse_fixture "$root" discord_return

# py PYTHON-ASSERTIONS: runs them on the parse result (`result`), the Discord
# profile (`profile`) and the fixture module (`d`); prints what they print.
py() {
  /usr/bin/python3 -c '
import json, sys
sys.path.insert(0, sys.argv[1])
import discord_return as d
value = json.load(open(sys.argv[2]))
result = json.loads(value) if isinstance(value, str) else value
profile = next((p for p in result["profiles"] if p["provider"] == "discord"), None)
exec(sys.argv[3])' "$root/tests/fixtures" "$work/result.json" "$1"
}

py '
assert result["ok"] is True and result["detected_provider"] == "discord", result.get("error")
assert [p["provider"] for p in result["profiles"]] == ["discord"], [p["provider"] for p in result["profiles"]]
assert profile["discord_user_ids"] == [d.USER_ID] and profile["current_username"] == d.USERNAME, profile["discord_user_ids"]
for field in ("discord_relationships", "discord_message_transactions", "discord_deleted_messages", "discord_voice_video"):
    assert profile[field], field
assert profile["discord_message_store"]["count"] == d.MESSAGE_COUNT, profile["discord_message_store"]
' || fail "parse result" "$(head -c 600 "$work/result.json")"

store="$(py 'print(profile["discord_message_store"]["path"])')" || fail "message store"
page="$("$zarvo" call --text read_message_store_page \
  "{\"path\":\"$store\",\"offset\":0,\"limit\":50,\"threadId\":\"600000000000000010\"}" 2>"$work/stderr")" ||
  fail "read_message_store_page" "$(tail -3 "$work/stderr")"
order="$(printf '%s' "$page" | /usr/bin/python3 -c '
import json, sys
messages = json.load(sys.stdin)["messages"]
print(" ".join(m["message_id"][-1] + ":" + "+".join(a["source_name"] for a in m.get("media") or []) for m in messages))')"
[[ "$order" == "2:photo.png+gone.jpg 1: 3:clip.mp4 4:" ]] || fail "channel in sent order with its attachments" "got  $order" "$page"

members="$("$zarvo" call --text read_message_store_thread_members \
  "{\"path\":\"$store\",\"threadId\":\"600000000000000001\"}" 2>"$work/stderr")" ||
  fail "read_message_store_thread_members" "$(tail -3 "$work/stderr")"
names="$(printf '%s' "$members" | /usr/bin/python3 -c '
import json, sys
print(" ".join(m["label"] for m in json.load(sys.stdin)["members"]))')"
[[ "$names" == "carol alice_example" ]] || fail "channel members" "got  $names" "$members"

py '
import sqlite3
with sqlite3.connect(profile["media_store"]["path"]) as media:
    links = media.execute("SELECT i.source_name, i.from_url, a.message_id FROM media_associations a"
                          " JOIN media_items i USING (media_id) ORDER BY a.message_id, i.source_name").fetchall()
assert links == [("gone.jpg", 1, "800000000000000002"), ("photo.png", 0, "800000000000000002"),
                 ("clip.mp4", 0, "800000000000000003"), ("photo.png", 0, "800000000000000011")], links
' || fail "media store"

echo "cli discord: $failures failed"
exit $((failures > 0))
