#!/usr/bin/env bash
# The Instagram session status and profile lookup through `zarvo call` and
# `zarvo --serve`, against a stand-in site on https://localhost whose
# certificate the program trusts only through ZARVO_TEST_CA_FILE. Nothing
# leaves the machine, and no reply, log line or error record holds a cookie
# value.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/serve_start.sh"
source_dir="$2"
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
data="$ZARVO_TEST_DATA_ROOT"
session="$data/instagram-session.json"
mkdir -p "$data"
secret="s3cr3t-sessionid"
signed_out='{"signedIn":false,"capturedAt":null,"accountId":null}'
not_signed_in="Zarvo is not signed in to Instagram. Open Settings → Online Access → Instagram Lookup and click Sign In."

# ---- the kept session's status ------------------------------------------------
expect instagram_session_status '{}' 0 "$signed_out" ""
mkdir "$session"
out="$("$zarvo" call instagram_session_status '{}' 2>"$work/stderr")"
[[ $? == 1 && -z $out && "$(cat "$work/stderr")" == "Failed reading Instagram session: "?* ]] ||
  fail "a folder in the session's place" "$out" "$(cat "$work/stderr")"
rmdir "$session"
for text in '{}' '{"captured_at":"t","captured_at":"u","user_agent":"ua","cookies":[]}'; do
  printf '%s' "$text" >"$session"
  out="$("$zarvo" call instagram_session_status '{}' 2>"$work/stderr")"
  [[ $? == 1 && "$(cat "$work/stderr")" == "Failed parsing Instagram session: "*'`captured_at`'*line*column* ]] ||
    fail "session $text" "$out" "$(cat "$work/stderr")"
done
rm -f "$session"

# ---- no display: no sign-in window, and sign-out with nothing kept ------------
expect open_instagram_login '{}' 1 "" "Zarvo could not open Instagram's sign-in window: there is no display to show it on"
grep -q '"context":"open"' "$data/logs/errors.log" || fail "no error record of the window that did not open"
expect sign_out_instagram '{}' 0 "null" ""
[[ ! -e "$data/instagram-browser.clear" ]] || fail "sign-out with nothing kept left a marker"

# ---- refusals before anything is sent -----------------------------------------
expect lookup_instagram_profile '{"profileId":"12a"}' 1 "" "An Instagram user ID is a number."
expect lookup_instagram_profile '{"profileId":"123"}' 1 "" "$not_signed_in"

# ---- against the stand-in site ------------------------------------------------
page='<html><head><meta property="og:title" content="Jane Doe (@JaneD) • Instagram photos and videos">
<meta property="og:description" content="1,234 Followers, 56 Following, 7 Posts"></head>
<script>{"page_id":"profilePage_77"}</script></html>'
routes="$(python3 -c 'import json,sys; print(json.dumps({
  "/uid/0123/": [{"status": 302, "headers": {"Location": "/accounts/login/?next=%2Fuid%2F0123%2F"}, "body": ""}],
  "/uid/77/": [{"status": 302, "headers": {"Location": "/JaneD"}, "body": ""}],
  "/JaneD/": [{"status": 200, "headers": {"Content-Type": "text/html; charset=utf-8"}, "body": sys.argv[1]}],
  "/uid/5/": [{"status": 302, "headers": {"Location": "https://127.0.0.1:1/JaneD"}, "body": ""}],
  "/uid/429/": [{"status": 429, "body": "slow down"}]}))' "$page")"
serve site site_url "$routes" --ca "$work/site-ca.pem"
port="${site_url##*:}"
export ZARVO_INSTAGRAM_SITE_URL="https://localhost:$port" ZARVO_INSTAGRAM_SITE_DOMAIN=localhost
export ZARVO_TEST_CA_FILE="$work/site-ca.pem"
printf '{"captured_at":"2026-12-19T23:10:01.5+00:00","user_agent":"Mozilla/5.0 Test","cookies":[{"name":"sessionid","value":"%s"},{"name":"ds_user_id","value":"42"}]}' \
  "$secret" >"$session"
expect instagram_session_status '{}' 0 '{"signedIn":true,"capturedAt":"2026-12-19T23:10:01.5+00:00","accountId":"42"}' ""

# lookup ID: the reply as JSON, in $work/reply.json
lookup() {
  "$zarvo" call lookup_instagram_profile "{\"profileId\":\"$1\"}" >"$work/reply.json" 2>"$work/stderr" ||
    fail "lookup $1" "$(cat "$work/stderr")"
}
lookup " 0123 "
lookup 77
lookup 5
python3 - "$work/reply.json" "$work/site.jsonl" "$data/logs" "$secret" "https://localhost:$port" <<'PY' || failures=$((failures + 1))
import json, sys
_, last_reply, requests, logs, secret, site = sys.argv
seen = [json.loads(line) for line in open(requests)]
problems = []
if [r["path"] for r in seen] != ["/uid/0123/", "/uid/77/", "/JaneD/", "/uid/5/"]:
    problems.append(f"paths {[r['path'] for r in seen]}")
names = [k.lower() for k, _ in seen[0]["headers"] if k.lower() not in ("host", "accept-encoding")]
if names != ["user-agent", "cookie", "accept", "accept-language", "sec-fetch-dest", "sec-fetch-mode", "sec-fetch-site",
             "upgrade-insecure-requests"]:
    problems.append(f"headers {names}")
headers = dict((k.lower(), v) for k, v in seen[0]["headers"])
if headers.get("cookie") != f"sessionid={secret}; ds_user_id=42" or headers.get("user-agent") != "Mozilla/5.0 Test":
    problems.append(f"sent {headers}")
if dict((k.lower(), v) for k, v in seen[2]["headers"]).get("sec-fetch-site") != "same-origin":
    problems.append("the profile page was not asked as same-origin")
diagnostics = open(f"{logs}/diagnostics.log").read()
errors = open(f"{logs}/errors.log").read()
for want in ('{"outcome":"signedOut","phase":"instagramLookup","status":302}',
             '{"outcome":"found","phase":"instagramLookup","status":200}',
             '{"outcome":"failed","phase":"instagramLookup","status":302}'):
    if want not in diagnostics:
        problems.append(f"no diagnostics line {want}")
if "HTTP 302: Instagram has signed Zarvo out." not in errors or '"context":"signedOut"' not in errors:
    problems.append("no error record of the sign-out")
if '"context":"found"' in errors:
    problems.append("an error record for a found profile")
if secret in diagnostics or secret in errors:
    problems.append("a cookie value reached a log")
reply = json.loads(json.load(open(last_reply)))
if reply["outcome"] != "failed" or reply["location"] != "https://127.0.0.1:1/JaneD":
    problems.append(f"another host's profile: {reply}")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
# The replies themselves, checked one by one.
reply_of() { "$zarvo" call lookup_instagram_profile "{\"profileId\":\"$1\"}" 2>"$work/stderr"; }
python3 - "$(reply_of ' 0123 ')" "$(reply_of 77)" "$secret" "https://localhost:$port" <<'PY' || failures=$((failures + 1))
import json, sys
signed_out, found = (json.loads(json.loads(text)) for text in sys.argv[1:3])
secret, site = sys.argv[3:5]
problems = []
want = {"ok": False, "outcome": "signedOut", "status": 302, "profileId": "0123", "requestedUrl": f"{site}/uid/0123/",
        "location": "/accounts/login/?next=%2Fuid%2F0123%2F", "json": None, "body": None,
        "requestSummary": {"method": "GET", "url": f"{site}/uid/0123/"},
        "message": "Instagram has signed Zarvo out. Sign in again in Settings → Online Access → Instagram Lookup."}
for key, value in want.items():
    if signed_out.get(key) != value:
        problems.append(f"signedOut {key}: {signed_out.get(key)!r}")
if list(signed_out) != sorted(signed_out) or "responseSha256" in signed_out:
    problems.append(f"signedOut keys {list(signed_out)}")
user = (found.get("json") or {}).get("user", {})
if found.get("outcome") != "found" or found.get("ok") is not True or found.get("location") != "/JaneD":
    problems.append(f"found {found}")
if user.get("username") != "JaneD" or user.get("pk") != "77" or user.get("follower_count") != "1,234":
    problems.append(f"found user {user}")
if found.get("profileUrl") != f"{site}/JaneD/" or len(found.get("responseSha256", "")) != 64:
    problems.append("found page members")
if secret in sys.argv[1] + sys.argv[2]:
    problems.append("a cookie value in a reply")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY

# ---- a rate limit pauses the lookups of the running program -------------------
"$zarvo" --serve --port 0 >"$work/serve-out" 2>"$work/serve-err" &
serve_pid=$!
line="$(wait_for_serve_line "$work/serve-out")"
PYTHONPATH="$(dirname "$0")" python3 - "${line#Zarvo automation: }" "$work/site.jsonl" <<'PY' || failures=$((failures + 1))
import json, re, sys
from serve_call import serve_caller
call = serve_caller(sys.argv[1], timeout=60)

problems = []
status, text = call("lookup_instagram_profile", '{"profileId":"429"}')
reply = json.loads(json.loads(text)) if status == 200 else {}
if reply.get("outcome") != "rateLimited" or reply.get("status") != 429:
    problems.append(f"rate limit: {status} {text}")
sent = sum(1 for _ in open(sys.argv[2]))
status, text = call("lookup_instagram_profile", '{"profileId":"77"}')
if status != 400 or not re.fullmatch(r"Instagram is limiting lookups from this account, so Zarvo is not asking it again "
                                     r"until \d{1,2}:\d\d [AP]M\. Repeated tries while it is limiting can make the limit "
                                     r"last longer\.", text):
    problems.append(f"paused: {status} {text}")
if sum(1 for _ in open(sys.argv[2])) != sent:
    problems.append("a paused lookup was sent")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "instagram commands: all passed"
