#!/usr/bin/env bash
# Drives every message store command through `zarvo call` on a conversation in
# which one message's body, author, thread, thread name and app hold a byte
# that is not UTF-8, written as a SQLite store and as JSON lines with and
# without its index. Nothing may fail for that byte: the store answers as the
# same conversation without it does, the message is listed and offered in the
# menus with U+FFFD in place of the byte, and the replaced text finds it.
source "$(dirname "$0")/common.sh"
schema="$2/backend/schema"

for kind in clean bad; do
  # Message 7 is the one with the Latin-1 byte in the bad conversation.
  python3 "$2/tests/fixtures/message_stores.py" "$schema/messages.sql" "$work/$kind" 30 \
    $([[ $kind == bad ]] && echo 7) || fail "$kind conversation fixture"
done

python3 - "$zarvo" "$work" <<'PY' || failures=$((failures + 1))
import json, subprocess, sys

zarvo, work = sys.argv[1], sys.argv[2]
R = "\ufffd"
failed = 0


def call(command, args):
    done = subprocess.run([zarvo, "call", "--text", command, json.dumps(args)], capture_output=True)
    if done.returncode != 0:
        return {"error": done.stderr.decode(errors="backslashreplace").strip()}
    return json.loads(done.stdout)  # a reply that is not UTF-8 fails here


def check(ok, *why):
    global failed
    if not ok:
        failed += 1
        print("FAIL:", *why)


def stores(kind):
    conv = f"{work}/{kind}"
    return {"sqlite": {"path": f"{conv}/messages.sqlite"},
            "index": {"path": f"{conv}/messages.jsonl", "metadataPath": f"{conv}/messages.index.jsonl"},
            "scan": {"path": f"{conv}/messages.jsonl"}}


def listed(reply):
    return reply.get("error") or ([m["_store_index"] for m in reply["messages"]], reply["total"])


def page(store, **f):
    return call("read_message_store_page", {**store, "offset": 0, "limit": 50, **f})


def ids(store, **f):
    return call("read_message_store_matching_ids", {**store, **f})


def message7(reply):
    if "error" in reply:
        return reply["error"]
    found = [m for m in reply["messages"] if m.get("_store_index") == 7]
    if len(found) != 1:
        return f"message 7 not listed once: {reply}"
    return {k: found[0].get(k) for k in ("body", "author", "thread_id", "thread_name", "app")}


replaced = {"body": f"message 7 caf{R}", "author": f"Ren{R}e", "thread_id": f"t{R}", "thread_name": f"Caf{R} chat",
            "app": f"Caf{R} App"}

# Filters that do not look at what the byte replaced: the bad conversation
# lists what the clean one lists, on every road of every store.
unaffected = [{}, {"search": "message"}, {"search": "HELLO"}, {"search": "m*ge ?"}, {"includedCategories": ["Calls"]},
              {"excludedSections": ["__messages__"]}, {"threadId": "t0"}, {"author": "ann"},
              {"fromDate": "2024-01-01T05:30:00", "toDate": "2024-01-01T10:30:00"}, {"hideContentMissing": True}]
# Filters that find the message by its replaced text.
finding = [{"search": f"caf{R}"}, {"search": "CAF?"}, {"search": f"{R}"}, {"threadId": f" t{R} "},
           {"author": f"REN{R}E"}, {"app": f"Caf{R} App"},
           {"threadId": f"t{R}", "author": f"ren{R}e", "fromDate": "2024-01-01"}]

clean, bad = stores("clean"), stores("bad")
for name in bad:
    for f in unaffected:
        for reverse in (False, True):
            want, got = page(clean[name], reverse=reverse, **f), page(bad[name], reverse=reverse, **f)
            check(listed(got) == listed(want), name, "page", f, reverse, listed(got), "want", listed(want))
            want, got = ids(clean[name], reverse=reverse, **f), ids(bad[name], reverse=reverse, **f)
            check(got == want, name, "ids", f, reverse, got, "want", want)
    for f in finding:
        check(listed(page(bad[name], **f)) == ([7], 1), name, "page", f, listed(page(bad[name], **f)))
        check(ids(bad[name], **f) == {"ok": True, "total": 1, "ids": ["m7"], "limited": False}, name, "ids", f,
              ids(bad[name], **f))
    check(message7(page(bad[name])) == replaced, name, "listed form", message7(page(bad[name])))
    by_ids = call("read_message_store_messages_by_ids", {"path": bad[name]["path"], "ids": ["m7", "m8"]})
    check(message7(by_ids) == replaced and by_ids.get("missing") == 0, name, "by ids", by_ids)
    for who in ({"id": "m7"}, {"id": "x", "sent": "2024-01-01T07:00:00Z", "author": f"Ren{R}e",
                                "body": f"message 7 caf{R}"}):
        context = call("read_message_store_context_by_id", {"path": bad[name]["path"], **who, "before": 1, "after": 1})
        check(message7(context) == replaced, name, "context", who, context)

    for command in ("read_message_store_filter_options", "read_message_store_filter_list"):
        menus = call(command, {"path": bad[name]["path"]})
        if "error" in menus:
            check(False, name, command, menus)
            continue
        thread = [t for t in menus["threads"] if t["id"] == f"t{R}"]
        check(len(thread) == 1 and thread[0]["label"] == f"Caf{R} chat" and thread[0]["count"] == 1, name, command,
              thread)
        full = command.endswith("options")
        if thread and full:
            check(thread[0]["participants"] == [f"Ren{R}e"], name, command, "participants", thread)
        authors = {a["author"]: a["count"] for a in menus["authors"]}
        check(authors.get(f"Ren{R}e") == 1, name, command, "authors", menus["authors"])
        check(len(menus["threads"]) == 4 and len(authors) == 6, name, command, "menus", menus)

sq = bad["sqlite"]["path"]
members = call("read_message_store_thread_members", {"path": sq, "threadId": f"t{R}"})
check(members == {"member_count": 1, "members": [{"label": f"Ren{R}e"}], "ok": True}, "thread members", members)
counts = call("count_message_store_in_range", {"path": sq})
check({"label": f"Caf{R} App", "count": 1} in counts.get("apps", []) and counts.get("total") == 30, "range counts",
      counts)

# Places in the list, the message found by its replaced texts (forward, the
# list order is the message number).
at7 = "2024-01-01T07:00:00Z"
who7 = {"sent": at7, "author": f"Ren{R}e", "body": f"message 7 caf{R}"}
places = [
    ("read_message_store_position_by_id", {"id": "m7"}, {"ok": True, "index": 7}),
    ("read_message_store_position_by_identity", {"id": "x", **who7}, {"ok": True, "index": 7}),
    ("read_message_store_position_by_timestamp", {"sent": at7}, {"ok": True, "index": 7}),
    ("read_message_store_filtered_position_by_identity", {"id": "m7", "sent": "", "threadId": f"t{R}"},
     {"ok": True, "index": 0}),
    ("read_message_store_filtered_position_by_identity",
     {"id": "x", **who7, "party": f"ren{R}e", "app": f"Caf{R} App"}, {"ok": True, "index": 0}),
    ("read_message_store_filtered_position_by_timestamp", {"sent": at7, "threadId": f"t{R}", "author": f"Ren{R}e"},
     {"ok": True, "index": 0}),
    ("read_message_store_list_position", {"filter": {"threadId": f"t{R}", "search": "caf"}, "ids": ["m6", "m7"]},
     {"id": "m7", "index": 0, "ok": True, "total": 1}),
]
for command, args, want in places:
    got = call(command, {"path": sq, **args})
    check(got == want, command, args, got, "want", want)
got = call("read_message_store_position_by_id", {"path": bad["scan"]["path"], "id": "m7"})
check(got == {"ok": True, "index": 7}, "JSON lines position", got)

sys.exit(1 if failed else 0)
PY

if ((failures)); then
  echo "$failures checks on a byte that is not UTF-8 failed"
  exit 1
fi
echo "checks on a byte that is not UTF-8 passed"
