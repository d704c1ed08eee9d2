#!/usr/bin/env bash
# Drives the conversation export through `zarvo call` with the real back-end
# script: each format is written where it was asked for, the description file
# never outlives the call, and the script's failures come back as errors.
set -uo pipefail
zarvo="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" TMPDIR="$work/tmp" HOME="$work/home"
mkdir -p "$TMPDIR" "$HOME" "$work/out"
private_tmp="$TMPDIR/zarvo-$(id -u)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# export OUTPUT DESCRIPTION: sets out, err, code and events.
export_call() {
  python3 -c 'import json, sys; print(json.dumps({"messagesJson": sys.argv[2], "outputPath": sys.argv[1]}))' "$1" "$2" |
    "$zarvo" call --text export_conversation_messages - >"$work/stdout" 2>"$work/stderr"
  code=$?
  out="$(cat "$work/stdout")"
  err="$(cat "$work/stderr")"
  events="$(grep '^event ' "$work/stderr")"
}
descriptions_left() { ls "$private_tmp" 2>/dev/null | grep '^zarvodesk-conversation-messages-'; }

description='{"title":"Bookmarked Evidence","subtitle":"Instagram | Threats","profileLabel":"alice",
  "timeZoneLabel":"UTC","hideRecipients":false,"messages":[
  {"direction":"incoming","author":"bob","thread":"Plans","sent":"January 5, 2023 at 10:00:00 AM UTC",
   "parties":"alice, bob","body":"see you at noon \u2014 caf\u00e9","flags":[],"media":[]},
  {"direction":"outgoing","author":"alice","thread":"Plans","sent":"January 5, 2023 at 10:01:00 AM UTC",
   "parties":"alice, bob","body":"=1+1","flags":["Deleted (not in the final production)"],"media":[]}]}'

for case in "pdf:%PDF-:pdf" "docx:PK:word" "xlsx:PK:excel"; do
  IFS=: read -r ext magic kind <<<"$case"
  target="$work/out/exhibit.$ext"
  export_call "$target" "$description"
  [[ $code == 0 ]] || { fail "$ext: exit $code: $err"; continue; }
  answer="$(python3 -c 'import json, sys; a = json.loads(sys.argv[1]); print(a["ok"], a["output"], a["format"], a["messages"])' "$out")"
  [[ "$answer" == "True $target $kind 2" ]] || fail "$ext answer: $out"
  [[ "$(head -c ${#magic} "$target")" == "$magic" ]] || fail "$ext: $target is not a $kind file"
  grep -q '^event export-progress {"__event":"export_progress",' <<<"$events" || fail "$ext: no progress events: $events"
  [[ -z "$(descriptions_left)" ]] || fail "$ext: description left: $(descriptions_left)"
done
[[ "$(ls "$work/out")" == $'exhibit.docx\nexhibit.pdf\nexhibit.xlsx' ]] || fail "output folder: $(ls -a "$work/out")"

# The script's refusals are the runner's words (the script's own in the error log), and the description still goes.
export_call "$work/out/bad.pdf" ""
[[ $code == 1 && "${err##*$'\n'}" == "The export could not be written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] ||
  fail "empty description: $code $err"
export_call "$work/out/exhibit.html" "$description"
[[ $code == 1 && "${err##*$'\n'}" == "The export could not be written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] || fail "html: $code $err"
grep -qF 'backend_export_conversation_messages: cannot write .html files' "$ZARVO_TEST_DATA_ROOT/logs/errors.log" ||
  fail "html: the refusal is not in the error log"
export_call "$work/missing/exhibit.pdf" "$description"
[[ $code == 1 && "${err##*$'\n'}" == "The export could not be written. What went wrong is in Zarvo's log: Settings, Support Log saves it to send to support." ]] ||
  fail "missing folder: $code $err"
[[ -z "$(descriptions_left)" ]] || fail "descriptions left after failures: $(descriptions_left)"
[[ ! -e "$work/out/bad.pdf" && ! -e "$work/out/exhibit.html" ]] || fail "a failed export wrote a file"

# Both arguments are required texts.
"$zarvo" call export_conversation_messages '{"messagesJson":"{}"}' >/dev/null 2>"$work/stderr"
code=$?
[[ $code == 1 && "$(cat "$work/stderr")" == "command export_conversation_messages missing required key outputPath" ]] ||
  fail "missing outputPath: $code $(cat "$work/stderr")"
"$zarvo" call export_conversation_messages '{"messagesJson":{},"outputPath":"x.pdf"}' >/dev/null 2>"$work/stderr"
code=$?
[[ $code == 1 && "$(cat "$work/stderr")" == 'invalid args `messagesJson` for command `export_conversation_messages`: invalid type: map, expected a string' ]] ||
  fail "messagesJson not a text: $code $(cat "$work/stderr")"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "export commands passed"
