#!/usr/bin/env bash
# Drives the parse commands through `zarvo call` against a stand-in back end.
set -uo pipefail
source "$(dirname "$0")/standin_backend.sh"

cat >"$work/app/resources/backend/backend_bridge.py" <<'PY'
import json, os, subprocess, sys, time
args = sys.argv[1:]
what = args[0] if args else ""
if what == "fail":
    sys.stderr.write("parse exploded\n")
    sys.exit(3)
if what == "password":
    sys.stderr.write("bad password " + os.environ.get("ZARVO_ZIP_PASSWORD", "") + "\n")
    sys.exit(1)
if what == "orphan":
    # Leaves a process of its group behind when it ends.
    straggler = subprocess.Popen(["sleep", "1000"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open(os.environ["TMPDIR"] + "/straggler", "w").write(str(straggler.pid))
if "--zip-password-from-env" in args and os.environ.get("ZARVO_ZIP_PASSWORD") != " pw ":
    sys.exit(4)
if len(args) == 2 and args[1] == "--inspect-media-policy":
    print(json.dumps({"requires_media_choice": what == "needs"}))
    if what == "chatty":
        print("inspected")
    sys.exit(0)
for i in range(3):
    print(json.dumps({"__event": "parse_progress", "current": i, "total": 3}), flush=True)
print("an ordinary line that is not the answer")
store = os.environ.get("ZARVO_STORE_DIR")
print(json.dumps({"argv": args, "store": store, "tmp": bool(store) and os.path.isdir(store + "/tmp"),
                  "layout": os.environ.get("ZARVO_BATCH_LAYOUT"), "tmpdir": os.environ.get("TMPDIR")}))
PY

# call NAME JSON: sets out, err, code, and events (the event lines of stderr).
call() {
  out="$("$zarvo" call --text "$1" "$2" 2>"$work/stderr")"
  code=$?
  err="$(cat "$work/stderr")"
  events="$(grep '^event ' "$work/stderr")"
}
runs() { ls "$ZARVO_TEST_DATA_ROOT/parse-runs" 2>/dev/null | sort; }
# added_run BEFORE: the run folder that is not among BEFORE (an earlier `runs`).
# Run names start with the second their parse started, so the runs of one
# second sort in no particular order.
added_run() { comm -13 <(printf '%s\n' "$1") <(runs); }

# A parse answers the script's last line, relays each progress line, and
# leaves a finished run folder whose path the back end got as its store folder.
call parse_workbook '{"path":"ok","provider":"batch_search","zipPassword":" pw ","forceReparse":true,
  "skipEncrypted":true,"mobileParseCategories":["calls","sms"],"metaMediaScope":"all","force_reparse":false}'
[[ $code == 0 ]] || fail "parse exit $code: $err"
want_argv='["ok","batch_search","--prompt-mobile-categories","--prompt-meta-media","--media-scope=all","--mobile-categories=calls,sms","--force-reparse","--skip-encrypted","--zip-password-from-env"]'
got_argv="$(python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])["argv"], separators=(",",":")))' "$out")"
[[ "$got_argv" == "$want_argv" ]] || fail "argv $got_argv"
[[ "$(grep -c '^event parse-progress {"__event":"parse_progress","current":[0-2],"total":3}$' <<<"$events")" == 3 ]] ||
  fail "events: $events"
run="$(runs)"
[[ $(wc -l <<<"$run") == 1 && "$run" =~ ^[0-9]+-[0-9a-f]{12}$ ]] || fail "run folders: $run"
run_dir="$ZARVO_TEST_DATA_ROOT/parse-runs/$run"
store="$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(d["store"], d["tmp"], d["tmpdir"])' "$out")"
[[ "$store" == "$run_dir True $TMPDIR/zarvo-$(id -u)" ]] || fail "store folder as the back end saw it: $store"
[[ ! -e "$run_dir/tmp" ]] || fail "tmp left behind"
[[ "$(cat "$run_dir/run.json")" =~ ^\{\"source\":\"ok\",\"forced\":true,\"state\":\"finished\",\"started\":[0-9]+,\"ended\":[0-9]+\}$ ]] ||
  fail "run.json: $(cat "$run_dir/run.json")"
grep -q 'pw' <<<"$(grep '^\[zarvo\] Args' <<<"$err")" && fail "password in the Args line"

# A failing back end: the runner's words, its stderr only in the error log, and an unfinished run.
before="$(runs)"
call parse_workbook '{"path":"fail"}'
[[ $code == 1 && "${err##*$'\n'}" == "The files could not be read. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] ||
  fail "fail: $code $err"
failed_run="$(added_run "$before")"
[[ -n "$failed_run" ]] || fail "failed parse left no run folder"
grep -q '"state":"unfinished"' "$ZARVO_TEST_DATA_ROOT/parse-runs/$failed_run/run.json" || fail "failed run not unfinished"
grep -qF '"context":"parse backend_bridge.py","message":"Python execution failed (exit code 3)\nStderr: parse exploded","source":"parser"' \
  "$ZARVO_TEST_DATA_ROOT/logs/errors.log" || fail "parser record"
before="$(runs)"
call parse_workbook '{"path":"fail","forceReparse":true}'
[[ "$(runs)" == "$before" ]] || fail "a failed forced parse left its run folder"

# The password is masked wherever the child's stderr goes.
call parse_workbook '{"path":"password","zipPassword":"hunter2"}'
[[ $code == 1 && "$err" == *"bad password ********"* ]] || fail "password failure: $err"
grep -q hunter2 <<<"$err" && fail "password on stderr"
grep -q hunter2 "$ZARVO_TEST_DATA_ROOT/logs/errors.log" && fail "password in the error log"

# Nothing the back end started outlives the call.
call parse_workbook '{"path":"orphan"}'
[[ $code == 0 ]] || fail "orphan parse: $err"
straggler="$(cat "$TMPDIR/zarvo-$(id -u)/straggler")"
# A killed process may still take a moment to be scheduled and die.
gone() { local state; state="$(ps -o stat= -p "$1" 2>/dev/null)"; [[ -z "$state" || "$state" == Z* ]]; }
for _ in $(seq 300); do gone "$straggler" && break; sleep 0.1; done
gone "$straggler" || { fail "straggler $straggler still running"; kill -KILL "$straggler"; }

# Refusals before anything starts.
before="$(runs)"
call parse_workbook '{"path":"ok","metaMediaScope":"All"}'
[[ $code == 1 && "$err" == "Invalid Meta media selection" && "$(runs)" == "$before" ]] || fail "scope: $err"
call parse_workbook '{"zipPassword":"x"}'
[[ $code == 1 && "$err" == "command parse_workbook missing required key path" ]] || fail "missing path: $err"
call parse_workbook '{"path":"ok","mobileParseCategories":"calls"}'
[[ $code == 1 && "$err" == 'invalid args `mobileParseCategories` for command `parse_workbook`: invalid type: string "calls", expected a sequence' ]] ||
  fail "categories type: $err"

# The questions asked before a parse.
call batch_search_columns '{"paths":[]}'
[[ "$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["argv"])' "$out")" == "['--batch-columns']" ]] ||
  fail "batch columns: $out"
call save_batch_search_layout '{"layout":"{\"name\":\"L\"}"}'
[[ "$(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(d["argv"], d["layout"])' "$out")" == \
  "['--batch-save-layout'] {\"name\":\"L\"}" ]] || fail "layout: $out"
call parse_job_requires_media_choice '{"paths":["plain","plain"]}'
[[ "$out" == false ]] || fail "media choice plain: $out $err"
call parse_job_requires_media_choice '{"paths":["plain","needs"]}'
[[ "$out" == true ]] || fail "media choice needs: $out"
call parse_job_requires_media_choice '{"paths":["chatty"]}'
[[ $code == 1 && "${err##*$'\n'}" == "The files could not be read. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] ||
  fail "inspection not JSON: $err"
grep -qF '"context":"parse backend_bridge.py","message":"Not JSON: [json.exception.parse_error.101]' "$ZARVO_TEST_DATA_ROOT/logs/errors.log" ||
  fail "inspection not JSON: nothing in the error log"

# Cancelling with nothing running.
call cancel_parse '{}'
[[ "$out" == false ]] || fail "cancel_parse: $out"
call cancel_export '{}'
[[ "$out" == false ]] || fail "cancel_export: $out"

# The space check, with and without a data folder.
printf '0123456789' >"$work/store.sqlite"
call parse_space "{\"stores\":[\"$work/store.sqlite\",\"$work/store.sqlite\",\"$work/none\"]}"
[[ "$out" =~ ^\{\"free\":[0-9]+,\"needed\":10\}$ ]] || fail "parse_space: $out"
out="$(ZARVO_TEST_DATA_ROOT="$work/store.sqlite/data" "$zarvo" call --text parse_space '{"stores":[]}' 2>/dev/null)"
[[ "$out" == '{"free":null,"needed":0}' ]] || fail "parse_space without a data folder: $out"
# ... and a parse without one runs without a store folder.
out="$(ZARVO_TEST_DATA_ROOT="$work/store.sqlite/data" "$zarvo" call --text parse_workbook '{"path":"ok"}' 2>/dev/null)"
[[ "$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["store"])' "$out")" == None ]] || fail "no data folder: $out"

echo "cli backend: $failures failed"
exit $((failures > 0))
