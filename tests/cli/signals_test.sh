#!/usr/bin/env bash
# A back end never outlives the program, however the program ends. SIGTERM,
# SIGINT and SIGHUP first end every child group and then end the program by
# that same signal; SIGKILL leaves no time for anything, and the kernel ends
# the child with it. Each signal goes to `zarvo call` and to `zarvo --serve`
# while a parse runs on a stand-in back end that never finishes by itself.
set -uo pipefail
# Job control, so the programs started below in the background do not start
# with SIGINT ignored.
set -m
source "$(dirname "$0")/standin_backend.sh"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/pids"

# The parse's path names the file where the back end leaves its pid.
cat >"$work/app/resources/backend/backend_bridge.py" <<'PY'
import os, sys, time
with open(sys.argv[1] + ".part", "w") as out:
    out.write(str(os.getpid()))
os.rename(sys.argv[1] + ".part", sys.argv[1])
time.sleep(1000)
PY

# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# Gone: no such process, or only its exit status left for whoever adopted it.
gone() { [[ ! -e /proc/$1 || "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" == Z ]]; }
running() { ! gone "$1"; }

# ends_with_program HOW PROGRAM-PID SIGNAL PID-FILE: sends the signal once the
# back end runs, then checks how the program ended and that the back end went
# with it.
ends_with_program() {
  local how="$1" program="$2" signal="$3" pid_file="$4"
  started+=("$program")
  if ! wait_until 60 test -s "$pid_file"; then
    fail "$how: the back end never started"
    return
  fi
  local backend
  backend="$(cat "$pid_file")"
  started+=("$backend")
  wait_until 10 running "$backend" || fail "$how: the back end was not running"
  kill -"$signal" "$program"
  wait "$program"
  local code=$?
  [[ $code == $((128 + $(kill -l "$signal"))) ]] || fail "$how: SIG$signal ended the program with $code"
  wait_until 20 gone "$backend" || fail "$how: the back end outlived the program ended by SIG$signal"
}

for signal in TERM INT HUP KILL; do
  pid_file="$work/pids/call-$signal"
  "$zarvo" call parse_workbook "{\"path\":\"$pid_file\"}" >/dev/null 2>"$work/call-$signal.err" &
  ends_with_program "zarvo call" $! "$signal" "$pid_file"
done

for signal in TERM INT HUP KILL; do
  out="$work/serve-$signal.out"
  "$zarvo" --serve --port 0 >"$out" 2>"$work/serve-$signal.err" &
  server=$!
  started+=("$server")
  wait_until 60 grep -q '^Zarvo automation: ' "$out" || { fail "--serve never printed its address"; continue; }
  url="$(sed -n 's/^Zarvo automation: //p' "$out")"
  base="${url%%/#token=*}"
  pid_file="$work/pids/serve-$signal"
  curl -s -o /dev/null -X POST -H "Origin: $base" -H "X-Zarvo-Token: ${url##*#token=}" \
    -H "Content-Type: application/json" --data "{\"path\":\"$pid_file\"}" "$base/ipc/parse_workbook" &
  started+=($!)
  ends_with_program "zarvo --serve" "$server" "$signal" "$pid_file"
done

echo "signals: $failures failed"
exit $((failures > 0))
