#!/usr/bin/env bash
# `zarvo --serve` as a browser test sees it: the URL line, the embedded page
# and its script, commands with the token, refusals without it or without the
# page's Origin (even for huge bodies, which are never read), and exit_app.
source "$(dirname "$0")/serve_start.sh"
set -uo pipefail
zarvo="$1"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export ZARVO_TEST_DATA_ROOT="$work/data" HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"

"$zarvo" --serve --port 0 >"$work/out" 2>"$work/err" &
pid=$!
line="$(wait_for_serve_line "$work/out")"
[[ "$line" =~ ^Zarvo\ automation:\ http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64}$ ]] ||
  { echo "FAIL: start line '$line' $(cat "$work/err")"; exit 1; }

python3 - "${line#Zarvo automation: }" "$pid" <<'PY'
import re, socket, sys, threading, urllib.error, urllib.request

url = sys.argv[1]
port, token = re.match(r"http://127\.0\.0\.1:(\d+)/#token=(\w+)$", url).groups()
base = f"http://127.0.0.1:{port}"
failures = 0

def fetch(path, body=None, headers=None):
    request = urllib.request.Request(base + path, data=body, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, response.headers.get("Content-Type"), response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type"), error.read()

def expect(what, got, wanted):
    global failures
    if got != wanted:
        print(f"FAIL: {what}: {got!r}, wanted {wanted!r}")
        failures += 1

status, kind, page = fetch("/")
expect("start page", (status, kind), (200, "text/html"))
script = re.search(rb'<script type="module"[^>]* src="([^"]+)"', page).group(1).decode()
status, kind, bundle = fetch(script)
expect("main bundle", (status, kind, len(bundle) > 1000), (200, "text/javascript", True))

ours = {"X-Zarvo-Token": token, "Content-Type": "application/json", "Origin": base}
expect("command", fetch("/ipc/path_exists", b'{"path":"/"}', ours), (200, "application/json", b"true"))
expect("version", fetch("/shell/app_version", b"{}", ours), (200, "application/json", b'"0.2.1-beta.51"'))
expect("dialog", fetch("/shell/dialog_open", b"{}", ours)[2], b"Native dialogs are not available in automation mode.")
expect("no token", fetch("/ipc/path_exists", b'{"path":"/"}', {"Content-Type": "application/json"})[0], 403)
other = dict(ours, Origin="http://127.0.0.1:1")
expect("other loopback page", fetch("/ipc/path_exists", b'{"path":"/"}', other)[0], 403)
expect("opaque origin", fetch("/ipc/path_exists", b'{"path":"/"}', dict(ours, Origin="null"))[0], 403)
no_origin = {k: v for k, v in ours.items() if k != "Origin"}
expect("no Origin", fetch("/ipc/path_exists", b'{"path":"/"}', no_origin)[0], 403)
expect("shell without Origin", fetch("/shell/app_version", b"{}", no_origin)[0], 403)
expect("feed without Origin", fetch("/events", b"", no_origin)[0], 403)

def peak_rss_mb():
    for status_line in open(f"/proc/{sys.argv[2]}/status"):
        if status_line.startswith("VmHWM:"):
            return int(status_line.split()[1]) // 1024

# Three refused POSTs that each try to send 700 MB at once: the refusal comes
# from the header, so the program never holds their bodies.
def refused_upload(headers, results, at):
    size = 700 * 1024 * 1024
    connection = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
    head = f"POST /ipc/write_text_file HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{headers}Content-Length: {size}\r\n\r\n"
    chunk = b"x" * (1 << 20)
    try:
        connection.sendall(head.encode())
        for _ in range(size // len(chunk)):
            connection.sendall(chunk)
    except OSError:
        pass  # refused: the program stopped reading
    answer = b""
    try:
        while b"\r\n" not in answer:
            got = connection.recv(4096)
            if not got:
                break
            answer += got
    except OSError:
        pass
    results[at] = answer.split(b"\r\n")[0]
    connection.close()

before = peak_rss_mb()
kinds = ["", f"X-Zarvo-Token: {token}\r\n", f"Origin: {base}\r\n"]
results = [None] * len(kinds)
uploads = [threading.Thread(target=refused_upload, args=(k, results, i)) for i, k in enumerate(kinds)]
for upload in uploads:
    upload.start()
for upload in uploads:
    upload.join()
expect("huge refused POSTs", results, [b"HTTP/1.1 403 Forbidden"] * len(kinds))
grown = peak_rss_mb() - before
if grown > 100:
    print(f"FAIL: the refused uploads grew the program by {grown} MB")
    failures += 1
try:
    fetch("/ipc/exit_app", b"{}", ours)
except Exception:
    pass  # exit_app ends the program without an answer
sys.exit(1 if failures else 0)
PY
status=$?
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: exit_app did not end the program"; status=1; fi
wait "$pid"
code=$?
[[ $code == 0 ]] || { echo "FAIL: the program ended with code $code"; status=1; }
exit $status
