#!/usr/bin/env bash
# The Instagram sign-in window under Xvfb against a stand-in site on
# https://localhost: the window shows the site's sign-in page, which sets the
# two sign-in cookies a few seconds later; within two polls the window closes,
# the page hears "instagram-login" signedIn, the kept session is the user's
# alone and names the account; a second opening starts no second watcher, and
# sign-out removes the session and the browser data. A picture of the screen
# with the sign-in window is kept as a test artefact.
#   tests/native/instagram_login_test.sh path/to/zarvo ARTEFACT_FOLDER
# Exit code 77 (skipped) only when xvfb-run, xdotool or ffmpeg is missing.
set -uo pipefail
zarvo="$1"
artefacts="$2"
here="$(cd "$(dirname "$0")" && pwd)"

xvfb_tools=(xdotool ffmpeg)
source "$here/under_xvfb.sh"
mkdir -p "$artefacts"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in's sign-in page sets the cookies after a while, as a person
# signing in would, so that the window can be seen first.
login_page='<!doctype html><title>Stand-in sign-in</title><body style="font:20px sans-serif">
<h1>Stand-in Instagram</h1><p>Signing in...</p><script>
setTimeout(() => { document.cookie = "sessionid=s3cr3t-value; path=/; Secure";
document.cookie = "ds_user_id=4242; path=/; Secure"; document.querySelector("p").textContent = "Signed in"; }, 4000);
</script></body>'
routes="$(python3 -c 'import json,sys; print(json.dumps({"/accounts/login/": [{"status": 200,
  "headers": {"Content-Type": "text/html; charset=utf-8"}, "body": sys.argv[1]}]}))' "$login_page")"
printf '%s' "$routes" >"$work/routes.json"
python3 "$here/../fixtures/fake_service.py" --port-file "$work/site.port" --log "$work/site.jsonl" \
  --routes "$work/routes.json" --ca "$work/site-ca.pem" &
site_pid=$!
trap 'kill $site_pid 2>/dev/null' EXIT
for _ in $(seq 300); do [[ -s "$work/site.port" ]] && break; sleep 0.05; done
export ZARVO_INSTAGRAM_SITE_URL="https://localhost:$(cat "$work/site.port")" ZARVO_INSTAGRAM_SITE_DOMAIN=localhost
export ZARVO_TEST_CA_FILE="$work/site-ca.pem" no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

data="$work/data"
log="$data/logs/diagnostics.log"
picture="$artefacts/instagram-login-native.png"
rm -f "$picture"
HOME="$work/home" ZARVO_TEST_DATA_ROOT="$data" ZARVO_TEST_PAGE_SCRIPT="$here/instagram_login.js" \
  "$zarvo" >"$work/window.out" 2>&1 &
pid=$!

# The sign-in window, pictured while it shows the stand-in's page.
window=""
for _ in $(seq 300); do
  window="$(xdotool search --onlyvisible --name '^Sign in to Instagram - Zarvo$' 2>/dev/null | head -n 1)"
  [[ -n $window ]] && break
  sleep 0.1
done
if [[ -n $window ]]; then
  sleep 2  # the page's first frames
  ffmpeg -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -i "$DISPLAY" -frames:v 1 "$picture" </dev/null ||
    fail "no picture of the screen with the sign-in window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [[ ${WIDTH:-0} == 480 && ${HEIGHT:-0} == 780 ]] || fail "the sign-in window is ${WIDTH:-?}x${HEIGHT:-?}"
else
  fail "no sign-in window appeared; output: $(cat "$work/window.out")"
fi

# The kept session, looked at while it is there.
mode=""
for _ in $(seq 300); do
  [[ -f "$data/instagram-session.json" ]] && { mode="$(stat -c %a "$data/instagram-session.json")"; break; }
  sleep 0.1
done
browser_mode="$(stat -c %a "$data/instagram-browser" 2>/dev/null)"
# Kept, so the window goes at once.
for _ in $(seq 30); do
  xdotool search --onlyvisible --name '^Sign in to Instagram - Zarvo$' >/dev/null 2>&1 || break
  sleep 0.1
done
! xdotool search --onlyvisible --name '^Sign in to Instagram - Zarvo$' >/dev/null 2>&1 ||
  fail "the sign-in window stayed open once the session was kept"
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill "$pid" 2>/dev/null
wait "$pid"

[[ $mode == 600 ]] || fail "the session file's mode is '$mode'"
[[ $browser_mode == 700 ]] || fail "the browser data folder's mode is '$browser_mode'"
[[ ! -e "$data/instagram-session.json" && ! -e "$data/instagram-browser" ]] || fail "sign-out left the session or the browser data"
python3 - "$log" <<'PY' || fail "the page's steps: $(grep -F instagramLogin "$log" 2>/dev/null)"
import json, re, sys
steps, opens, problems = {}, 0, []
for line in open(sys.argv[1], encoding="utf-8"):
    try:
        record = json.loads(re.sub(r"^\[\d+\] ", "", line))
    except ValueError:
        continue
    if record.get("phase") == "instagramLoginTest":
        steps[record["step"]] = record
    if record == {"phase": "instagramLogin", "state": "open"}:
        opens += 1
def value(step):
    answer = steps.get(step, {}).get("answer") or steps.get(step, {})
    return answer.get("value") if isinstance(answer, dict) else None
def status(step):
    text = value(step)
    return json.loads(text) if isinstance(text, str) else text
if status("before") != {"signedIn": False, "capturedAt": None, "accountId": None}:
    problems.append(f"before: {steps.get('before')}")
if steps.get("settings", {}).get("found") is not True:
    problems.append(f"no Sign In button in Settings: {steps.get('settings')}")
if steps.get("openAgain", {}).get("answer") != {"ok": True, "value": None}:
    problems.append(f"second opening: {steps.get('openAgain')}")
if steps.get("signOut", {}).get("shown") is not True:
    problems.append("Settings did not show the sign-out")
event = steps.get("event", {})
if event.get("events") != [{"state": "signedIn", "message": None}]:
    problems.append(f"events: {event}")
elif event.get("afterMs", 1e9) > 4000 + 2500:
    problems.append(f"the sign-in was noticed only after {event['afterMs']} ms")
elif event.get("shown") is not True:
    problems.append("Settings did not show the sign-in")
after = status("after") or {}
if after.get("signedIn") is not True or after.get("accountId") != "4242":
    problems.append(f"after: {steps.get('after')}")
if status("signedOut") != {"signedIn": False, "capturedAt": None, "accountId": None}:
    problems.append(f"signed out: {steps.get('signedOut')}")
if opens != 1:
    problems.append(f"{opens} windows built")
text = open(sys.argv[1], encoding="utf-8").read()
if "s3cr3t-value" in text:
    problems.append("a cookie value reached the diagnostics log")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
! grep -q "s3cr3t-value" "$data/logs/errors.log" 2>/dev/null || fail "a cookie value reached the error log"
exit $((failures > 0))
