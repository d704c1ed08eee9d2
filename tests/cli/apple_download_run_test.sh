#!/usr/bin/env bash
# The Apple download from link to return folder: `download_apple_warrant_return`
# through `zarvo call` against the stand-in service over HTTPS on localhost
# (its authority trusted through ZARVO_TEST_CA_FILE), on gpg-made returns of
# tests/fixtures/apple_download_return.py; the one-at-a-time rule and the
# cancel in one `zarvo --serve` process.
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/serve_start.sh"
source_dir="$2"

printf '{}' >"$work/apple.routes.json"
serve apple APPLE_HTTP '{}' --ca "$work/ca.pem" || exit 1
export ZARVO_APPLE_DOWNLOAD_DOMAIN=localhost ZARVO_TEST_CA_FILE="$work/ca.pem" no_proxy=localhost,127.0.0.1
base="https://localhost:$(cat "$work/apple.port")"

/usr/bin/python3 - "$zarvo" "$source_dir" "$work" "$base" <<'PY' || fail "download runs"
import json, os, re, subprocess, sys, threading, time, urllib.error, urllib.request
zarvo, source, work, base = sys.argv[1:]
routes_file = os.path.join(work, "apple.routes.json")
log_file = os.path.join(work, "apple.jsonl")
problems = []
NO_LIST = "The download had no list of further files (Account_Data_Links). Everything Apple sent is in Admin."

def check(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")

def add_routes(routes):
    current = json.load(open(routes_file))
    current.update(routes)
    with open(routes_file + ".part", "w") as f:
        json.dump(current, f)
    os.replace(routes_file + ".part", routes_file)
    time.sleep(0.05)  # a new modification time for the service to see

def fixture(name, *flags):
    folder = os.path.join(work, name)
    subprocess.run(["/usr/bin/python3", os.path.join(source, "tests/fixtures/apple_download_return.py"), folder, base,
                    "--prefix", "/" + name, *flags], check=True)
    add_routes(json.load(open(os.path.join(folder, "routes.json"))))
    return json.load(open(os.path.join(folder, "return.json")))

def requests():
    return [json.loads(line) for line in open(log_file)]

def call(request):
    done = subprocess.run([zarvo, "call", "download_apple_warrant_return", json.dumps({"request": request})],
                          capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr

def destination(name):
    folder = os.path.join(work, "dest-" + name)
    os.makedirs(folder, exist_ok=True)
    return folder

def events(stderr):
    return [json.loads(line.split(" ", 2)[2]) for line in stderr.splitlines()
            if line.startswith("event apple-warrant-download-progress ")]

def open_error(reason):
    return (reason + "\n\nPlease check:\n"
            "\u2022 Whether the link has expired. Apple's download links usually stop working about 90 days after "
            "Apple sends them.\n"
            "\u2022 That the link was copied exactly as it appears in Apple's email, from https:// to its last "
            "character.\n"
            "\u2022 That this computer is connected to the internet, and that your network does not block localhost.\n"
            "\nIf the link still does not open, contact Apple and ask for new download links.")

# ---- the request's checks, in their order, and links that do not open ----
add_routes({"/missing": [{"status": 404}], "/broken": [{"status": 500}],
            "/away": [{"status": 302, "headers": {"Location": "https://127.0.0.1:{port}/not-apple"}}]})
real = destination("checks")
not_apple = "That link is not an Apple link. Apple's links start with https:// and are on localhost."
cases = [
    (["no link here", "", "/no/such"], "That does not look like a link. Paste the whole link from Apple's email."),
    ([f"http://localhost/x", "", "/no/such"], not_apple),
    ([f"https://evillocalhost/x", "pw", real], not_apple),
    ([f"{base}/missing", "", "/no/such"], "Enter the passphrase from Apple's second email."),
    ([f"{base}/missing", " ", "/no/such"], "Choose a folder to save the return in."),
    ([f"{base}/missing", " ", os.path.join(source, "README.md")], "Choose a folder to save the return in."),
    ([f"{base}/missing", "pw", real], open_error("Apple did not open this link. It has most likely expired.")),
    ([f"{base}/broken", "pw", real], open_error("Apple did not open this link (Apple's server answered 500).")),
    ([f"{base}/away", "pw", real], "The link redirected away from Apple, so Zarvo stopped."),
    (["https://localhost:1/nothing-listens", "pw", real], open_error("Zarvo could not reach Apple to open this link.")),
]
for (link, passphrase, folder), text in cases:
    code, out, err = call([link, passphrase, folder])
    # Only the probe's failures come after the first progress record.
    check(f"refusal of {link} {passphrase!r} {folder}", (code, out, err.rstrip("\n").endswith("\n" + text) or
                                                         err.rstrip("\n") == text), (1, "", True))
check("the redirect's target", [r for r in requests() if r["path"] == "/not-apple"], [])
# Progress goes out under the event name the caller gives, and only under it.
done = subprocess.run([zarvo, "call", "download_apple_warrant_return",
                       json.dumps({"request": [f"{base}/missing", "pw", real], "progressEvent": "my-download"})],
                      capture_output=True, text=True)
check("a named progress event", [line.split(" ")[1] for line in done.stderr.splitlines() if line.startswith("event ")],
      ["my-download"])
check("nothing made in the folder", os.listdir(real), [])
for request, reason in ((["a", "b"], "invalid length 2, expected struct DownloadRequest with 3 elements"),
                        ({"link": "x", "destination": "y"}, "missing field `passphrase`"),
                        ({"link": "x", "passphrase": 5, "destination": "y"},
                         "invalid type: integer `5`, expected a string")):
    code, out, err = call(request)
    check(f"reading {request}", (code, err.strip().splitlines()[-1]),
          (1, f"invalid args `request` for command `download_apple_warrant_return`: {reason}"))

# ---- a whole return, then the same again --------------------------------
full = fixture("full")
dest = destination("full")
root = os.path.join(dest, "Apple 12345678 - 2024-01-15")
want = {"root": root, "files_total": 6, "succeeded": 6, "failed": 0, "cancelled": False, "failures": [], "notes": []}
secrets = [full["passphrase"]] + full["keys"] + [k.replace(" ", "") for k in full["keys"]]
outputs = []
for run in ("first", "second"):
    before = len(requests())
    # As pasted from an e-mail: white space, quotes and angle brackets around it.
    code, out, err = call({"link": f' <"{full["link"]}"> ', "passphrase": full["passphrase"], "destination": f" {dest} "})
    outputs += [out, err]
    check(f"{run} run", (code, json.loads(out) if code == 0 else err), (0, want))
    got = events(err)
    check(f"{run} run's stages", [e["stage"] for e in got if e["kind"] == "stage"], ["production", "files", "log", "done"])
    done = {e["name"] for e in got if e["kind"] == "file" and e["stage"] == "done"}
    check(f"{run} run's finished files", done, {f["file_name"] for f in full["files"]} | {"12345678_production_20240115.zip.gpg"})
    fetched = [r["path"] for r in requests()[before:] if "/files/" in r["path"]]
    check(f"{run} run's file downloads", len(fetched), 5 if run == "first" else 0)
    if run == "second":
        check("second run's download events", [e for e in got if e.get("stage") in ("downloading", "decrypting")
                                                 and e["name"] != "12345678_production_20240115.zip.gpg"], [])
check("return folders", sorted(os.listdir(root)),
      ["Admin", "Download Log", "Results - Decrypted", "Results - Encrypted", "Working Files"])
check("reports", sorted(os.listdir(os.path.join(root, "Download Log"))),
      ["1 Summary.csv", "2 Encrypted Files.csv", "3 Decrypted Files.csv", "4 Unpacked Files.csv", "Download Log.txt"])
check("the keyed file", os.path.isfile(os.path.join(root, "Working Files", "12345678_Mail", "Mail", "INBOX.mbox")), True)
check("files decrypting to one name", sorted(os.listdir(os.path.join(root, "Results - Decrypted"))),
      ["12345678_Mail.zip", "12345678_Messages.zip", "12345678_Messages.zip (2)", "12345678_Notes.pdf",
       "12345678_iCloudPhotos.zip"])
for folder in ("12345678_Messages", "12345678_Messages (2)"):
    check(f"{folder}'s own member", os.listdir(os.path.join(root, "Working Files", folder)), ["chat.db"])
check("a file that is no zip", os.path.isfile(os.path.join(root, "Working Files", "Notes", "12345678_Notes.pdf")), True)
request_record = open(os.path.join(root, "Admin", "Download Request.txt"), encoding="utf-8").read()
check("the request record's second run", "Downloaded again" in request_record, True)
log = open(os.path.join(root, "Download Log", "Download Log.txt"), encoding="utf-8").read()
check("the log's summary", log.count("Finished: 6 of 6 file(s) complete, 0 failed."), 2)
# No secret in anything written, answered or sent.
written = ""
for folder, _, names in os.walk(os.path.join(root, "Download Log")):
    written += "".join(open(os.path.join(folder, n), encoding="utf-8", errors="replace").read() for n in names)
written += request_record
for request in requests():
    outputs.append(json.dumps(request))
    if "#" in request["target"]:
        problems.append(f"a key part was sent: {request['target']}")
for secret in secrets:
    if any(secret in text for text in outputs + [written]):
        problems.append(f"a secret appears in the output: {secret[:6]}...")

# ---- no list, and a digest that never matches ----------------------------
bare = fixture("bare", "--no-list")
code, out, err = call([bare["link"], bare["passphrase"], destination("bare")])
check("a return without a list", (code, json.loads(out) if code == 0 else err),
      (0, {"root": os.path.join(work, "dest-bare", "Apple 12345678 - 2024-01-15"), "files_total": 1, "succeeded": 1,
           "failed": 0, "cancelled": False, "failures": [], "notes": [NO_LIST]}))
if "Apple's list has 0 file(s)." not in open(os.path.join(work, "dest-bare", "Apple 12345678 - 2024-01-15",
                                                          "Download Log", "Download Log.txt")).read():
    problems.append("the log of a return without a list")

wrong = fixture("wrong", "--wrong-digest")
code, out, err = call([wrong["link"], wrong["passphrase"], destination("wrong")])
result = json.loads(out) if code == 0 else {}
first = wrong["files"][0]
check("a wrong digest's counts", (result.get("succeeded"), result.get("failed")), (5, 1))
failures = result.get("failures", [])
check("a wrong digest's failure", [(f["file_name"], f["error"][:len("Verify: The downloaded file's SHA-256 (")])
                                   for f in failures],
      [(first["file_name"], "Verify: The downloaded file's SHA-256 (")])
check("a wrong digest fetched twice", len([r for r in requests() if r["path"].endswith("/" + first["file_name"])
                                           and r["path"].startswith("/wrong/")]), 2)
check("the mismatched file is kept", os.path.isfile(os.path.join(work, "dest-wrong", "Apple 12345678 - 2024-01-15",
                                                                 "Results - Encrypted", first["file_name"])), True)

for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY

# ---- one download at a time, and a cancel while files wait -------------------
"$zarvo" --serve --port 0 >"$work/serve-out" 2>"$work/serve-err" &
serve_pid=$!
line="$(wait_for_serve_line "$work/serve-out")"
PYTHONPATH="$(dirname "$0")" /usr/bin/python3 - "${line#Zarvo automation: }" "$source_dir" "$work" "$base" <<'PY' || fail "busy and cancel"
import json, os, subprocess, sys, threading, time
from serve_call import serve_caller
source, work, base = sys.argv[2:]
send = serve_caller(sys.argv[1], timeout=300)
problems = []

def call(name, body):
    return send(name, json.dumps(body))

folder = os.path.join(work, "slow")
subprocess.run(["/usr/bin/python3", os.path.join(source, "tests/fixtures/apple_download_return.py"), folder, base,
                "--prefix", "/slow"], check=True)
routes = json.load(open(os.path.join(folder, "routes.json")))
for path in routes:
    if "/files/" in path:  # slow enough to be cancelled on the way
        routes[path] = [{"sized_bytes": 64 << 20, "piece_pause": 0.5}]
current = json.load(open(os.path.join(work, "apple.routes.json")))
current.update(routes)
with open(os.path.join(work, "apple.routes.json.part"), "w") as f:
    json.dump(current, f)
os.replace(os.path.join(work, "apple.routes.json.part"), os.path.join(work, "apple.routes.json"))
slow = json.load(open(os.path.join(folder, "return.json")))
dest = os.path.join(work, "dest-slow")
os.makedirs(dest)
request = {"request": {"link": slow["link"], "passphrase": slow["passphrase"], "destination": dest}}

first = {}
runner = threading.Thread(target=lambda: first.setdefault("answer", call("download_apple_warrant_return", request)))
runner.start()
log = os.path.join(work, "apple.jsonl")
give_up = time.monotonic() + 120
while not any('"/slow/files/' in line for line in open(log)) and time.monotonic() < give_up:
    time.sleep(0.1)
busy = call("download_apple_warrant_return", request)
if busy != (400, "An Apple return is already downloading."):
    problems.append(f"a second download: {busy}")
if call("cancel_apple_warrant_download", {}) != (200, "null"):
    problems.append("the cancel")
runner.join()
status, body = first["answer"]
result = json.loads(body) if status == 200 else {}
want = {"root": os.path.join(dest, "Apple 12345678 - 2024-01-15"), "files_total": 6, "succeeded": 1, "failed": 0,
        "cancelled": True, "failures": [], "notes": []}
if (status, result) != (200, want):
    problems.append(f"the cancelled download: {status} {body}")
summary = open(os.path.join(want["root"], "Download Log", "1 Summary.csv"), encoding="utf-8-sig").read()
if summary.count("Canceled.") != 5:
    problems.append(f"cancelled files in the summary: {summary}")
if "Canceled: 1 of 6 file(s) complete, 0 failed." not in open(os.path.join(want["root"], "Download Log",
                                                                           "Download Log.txt")).read():
    problems.append("the log's summary of a cancelled run")
# The flag was released and the cancel cleared: the next run starts and
# finishes.
full = json.load(open(os.path.join(work, "full", "return.json")))
dest = os.path.join(work, "dest-after-cancel")
os.makedirs(dest)
status, body = call("download_apple_warrant_return",
                    {"request": [full["link"], full["passphrase"], dest], "progressEvent": None})
again = json.loads(body) if status == 200 else body
if status != 200 or (again["cancelled"], again["succeeded"]) != (False, 6):
    problems.append(f"a run after the cancelled one: {status} {body}")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PY
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "Apple download runs: all passed"
