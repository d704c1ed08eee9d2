"""Records read by worker processes: a parse with workers stores exactly what
a parse in one process stores, a worker that dies costs nothing, and a parse
stopped part way leaves no worker and no finished store behind."""

import itertools
import json
import os
import re
import signal
import sqlite3
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BACKEND, PARSE_FLAGS, PYTHON

OWNER = "alice.example (Instagram: 17841400000000001)"
FRIEND = "bob.example (Instagram: 17841400000000002)"

# Runs the back end with `workers` workers, and jobs of `job_rows` rows from
# `batch` rows on, so that a small page is split in many places (and, with
# CHUNK set, read in pieces of so many bytes). A message
# whose body is "unreadable" cannot be read; one whose body is "crash" ends
# the worker process that builds it. With FORK_FAILS set, no process can be forked.
RUNNER = r"""
import errno, os, sys
sys.path.insert(0, sys.argv[1])
if os.environ.get("FORK_FAILS"):
    def fork():
        raise OSError(errno.EAGAIN, os.strerror(errno.EAGAIN))
    os.fork = fork
from zarvo_backend import htmlrecords
from zarvo_backend.parsers.meta import messages
workers, batch, job_rows = map(int, sys.argv[2:5])
htmlrecords.worker_count = lambda: workers
htmlrecords.BATCH_RECORDS, htmlrecords._JOB_ROWS = batch, job_rows
if os.environ.get("CHUNK"):  # the page read in pieces of so many bytes
    htmlrecords.read_records.__defaults__ = (int(os.environ["CHUNK"]), None, None)
plain_call_text = messages.is_call_text
def is_call_text(body):
    if body == "unreadable":
        raise ValueError("an unreadable message")
    if body == "crash" and os.getpid() != parent:
        os._exit(3)
    return plain_call_text(body)
parent = os.getpid()
messages.is_call_text = is_call_text
from zarvo_backend.cli import main
sys.exit(main(sys.argv[5:]))
"""


def message(author, sent, body, *extra):
    rows = [("Author", author), ("Sent", sent), ("Body", body), *extra]
    return (
        "<tr><th>Message</th><td><table>"
        + "".join(f"<tr><th>{label}</th><td>{value}</td></tr>" for label, value in rows)
        + "</table></td></tr>"
    )


def records_page(messages_per_thread=90):
    """A page whose threads hold long runs of messages: repeats (the same
    text in the same second, one after the other, across job boundaries too,
    and with a message of a stated id between them), stated ids, entities and breaks, media and sender IPs, a table holding two
    records, a comment and a script inside a run, and unreadable messages."""
    threads = []
    for number in (1, 2):
        rows = [
            f"<tr><th>Thread Id</th><td>{number}</td></tr>",
            f"<tr><th>Participants</th><td>{OWNER}<br>{FRIEND}</td></tr>",
        ]
        for index in range(messages_per_thread):
            sent = f"2023-03-0{number} 10:{index // 60:02d}:{index % 60:02d} UTC"
            author = OWNER if index % 3 else FRIEND
            if index == 50:
                rows.append("<!-- a note --><script>var x = '<tr>';</script>")
                rows.append(message(author, sent, "after the script"))
            elif 60 <= index < 72 and index % 4 < 3:
                # The same text in the same second again, a message of a stated id between them.
                rows.append(
                    message(author, sent, f"stated between {index}", ("Message Id", f"m-{number}-{index}"))
                    if index % 4 == 1
                    else message(OWNER, "2023-03-01 09:30:00 UTC", f"past an id {index // 4}")
                )
            elif index % 17 in (5, 6, 7):  # three in a row, the same text in the same second
                rows.append(message(OWNER, "2023-03-01 09:00:00 UTC", f"same again {index // 17}"))
            elif index % 23 == 4:
                rows.append(message(author, sent, f"stated {index}", ("Message Id", f"m-{number}-{index}")))
            elif index % 29 == 9:
                rows.append(
                    message(author, sent, "with a photo", ("Linked Media File", "https://media.example/p1.jpg"))
                )
            elif index % 31 == 10:
                rows.append(message(author, sent, "from an address", ("Sender Ip", "203.0.113.9:4431")))
            elif index % 37 == 11:
                rows.append(message(author, sent, "unreadable"))
            elif index % 41 == 12:
                rows.append(message(author, sent, "a &amp; b &lt;c&gt;<br>second line &nbsp;x"))
            elif index % 43 == 13:
                # Two records in one table: the first label comes again.
                rows.append(
                    "<tr><th>Message</th><td><table><tr><th>Author</th><td>" + author + "</td></tr>"
                    f"<tr><th>Body</th><td>first of two</td></tr><tr><th>Author</th><td>{FRIEND}</td></tr>"
                    "<tr><th>Body</th><td>second of two</td></tr><tr><th></th><td></td></tr>"
                    "</table></td></tr>"
                )
            else:
                rows.append(message(author, sent, f"message {index} of thread {number}"))
        threads.append("<tr><th>Thread</th><td><table>" + "".join(rows) + "</table></td></tr>")
    return (
        '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Instagram Business Record</title></head>'
        "<body><h1>Meta Platforms Business Record</h1><h2>Request Parameters</h2><table>"
        "<tr><th>Service</th><td>Instagram</td></tr><tr><th>Target</th><td>17841400000000001</td></tr>"
        "<tr><th>Account Identifier</th><td>17841400000000001</td></tr></table>"
        "<h2>Unified Messages</h2><table>" + "".join(threads) + "</table></body></html>"
    )


def run_parse(source, stores, workers, batch=2, job_rows=3, chunk=None, **env):
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    environment["ZARVO_STORE_DIR"] = str(stores)
    environment.update(env)
    if chunk:
        environment["CHUNK"] = str(chunk)
    completed = subprocess.run(
        [PYTHON, "-c", RUNNER, str(BACKEND), str(workers), str(batch), str(job_rows), str(source), *PARSE_FLAGS],
        capture_output=True,
        text=True,
        env=environment,
        timeout=300,
    )
    assert completed.returncode == 0, completed.stderr
    lines = [json.loads(line) for line in completed.stdout.splitlines() if line.strip()]
    return lines[:-1], lines[-1]


def store_contents(stores):
    """Every table of every store, its rows in row order, by the store's kind and name without its token."""
    contents = {}
    for path in sorted(Path(stores).glob("*/*.sqlite")):
        with sqlite3.connect(path) as connection:
            tables = [
                name
                for (name,) in connection.execute(
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'store_meta' ORDER BY name"
                )
            ]
            key = f"{path.parent.name}/{re.sub(r'-[0-9a-f]{12}$', '', path.stem)}"
            contents[key] = {
                table: connection.execute(f"SELECT * FROM {table} ORDER BY rowid").fetchall() for table in tables
            }
    return contents


def comparable(result, stores):
    """The result without what differs between any two parses: the time, the store paths and owner keys."""
    text = json.dumps(result).replace(str(stores), "STORES")
    text = re.sub(r"-[0-9a-f]{12}\.sqlite", ".sqlite", text)
    text = re.sub(r'(:messages|:media|:ip_logs|:[a-z_]+):[0-9a-f]{12}"', r'\1:TOKEN"', text)
    plain = json.loads(text)
    plain.pop("generated_at")
    return plain


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    folder = tmp_path_factory.mktemp("workers-return")
    (folder / "records.html").write_text(records_page(), encoding="utf-8")
    return folder


@pytest.fixture(scope="module")
def one_process(source, tmp_path_factory):
    stores = tmp_path_factory.mktemp("one-process")
    progress, result = run_parse(source, stores, workers=0)
    return progress, result, stores


@pytest.mark.parametrize(
    "workers, batch, job_rows, chunk",
    [(1, 2, 1, None), (2, 2, 3, None), (3, 5, 64, None), (2, 2, 3, 1000), (3, 5, 8, 4096)],
)
def test_workers_store_what_one_process_stores(source, one_process, tmp_path, workers, batch, job_rows, chunk):
    progress, result, stores = one_process
    contents = store_contents(stores)
    (messages,) = [value["messages"] for key, value in contents.items() if key.startswith("message-stores/")]
    bodies = [json.loads(row[-1])["body"] for row in messages]
    # The fixture holds what the comparison must cover.
    assert sum(body.startswith("same again") for body in bodies) >= 9
    assert "second of two" in bodies and "after the script" in bodies
    assert any(row[1].endswith("-2") for row in messages), "repeats are numbered"
    past_an_id = [row[1] for row in messages if json.loads(row[-1])["body"].startswith("past an id")]
    assert len(past_an_id) == 12 and sum(message_id.endswith("-1") for message_id in past_an_id) == 6
    assert any("left out" in warning for warning in result["warnings"]), "an unreadable message is reported"
    assert "media-stores" in {key.split("/")[0] for key in contents}

    parallel_progress, parallel_result = run_parse(source, tmp_path, workers, batch, job_rows, chunk)
    assert store_contents(tmp_path) == contents
    assert comparable(parallel_result, tmp_path) == comparable(result, stores)

    def stages(lines):
        return [stage for stage, _ in itertools.groupby(line["stage"] for line in lines)]

    assert stages(parallel_progress) == stages(progress)
    read = [line["current"] for line in parallel_progress if line["stage"] == "Reading Meta records"]
    assert read == sorted(read) and read[-1] == (source / "records.html").stat().st_size


def test_a_worker_that_dies_costs_nothing_and_is_reported(source, tmp_path):
    # Every plain message of thread 1 from the 20th on: the reading builds some jobs itself while its worker is
    # full, and one of them all must reach the worker.
    page = re.sub(r"message [2-8][0-9] of thread 1<", "crash<", records_page())
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "records.html").write_text(page, encoding="utf-8")
    alone_stores, pooled_stores = tmp_path / "alone", tmp_path / "pooled"
    _, alone = run_parse(tmp_path / "in", alone_stores, workers=0)
    _, pooled = run_parse(tmp_path / "in", pooled_stores, workers=2)
    assert store_contents(pooled_stores) == store_contents(alone_stores)
    (warning,) = [text for text in pooled["warnings"] if "one process" in text]
    assert "exit status 3" in warning and "nothing was left out" in warning
    plain = comparable(pooled, pooled_stores)
    plain["warnings"] = [text for text in plain["warnings"] if text != warning]
    assert plain == comparable(alone, alone_stores)


def test_a_parse_that_cannot_start_workers_reads_in_one_process(source, one_process, tmp_path):
    _progress, result, stores = one_process
    _, alone = run_parse(source, tmp_path, workers=2, FORK_FAILS="1")
    assert store_contents(tmp_path) == store_contents(stores)
    (warning,) = [text for text in alone["warnings"] if "one process" in text]
    assert "could not be started" in warning
    plain = comparable(alone, tmp_path)
    plain["warnings"].remove(warning)
    assert plain == comparable(result, stores)


def _slow_in_a_worker(parent, chunk):
    if os.getpid() != parent:
        time.sleep(0.02)
    return [(item, os.getpid() == parent) for item in chunk]


@pytest.mark.parametrize("workers", [1, 2])
@pytest.mark.parametrize("share", [False, True])
def test_a_pool_gives_results_in_order_and_shares_the_work_only_when_asked(share, workers):
    from zarvo_backend.workers import WorkerPool

    pool = WorkerPool(workers)
    waits = []

    def idle():  # something to do for the first few waits
        waits.append(1)
        return len(waits) <= 3

    try:
        results = list(pool.map(_slow_in_a_worker, os.getpid(), [[n, n + 1] for n in range(0, 40, 2)], idle, share))
    finally:
        pool.close()
    assert [item for chunk in results for item, _here in chunk] == list(range(40))
    here = sum(here for chunk in results for _item, here in chunk)
    assert len(waits) > 3
    assert (0 < here < 40) if share else here == 0


def _plain_answer(parent, chunk):
    if chunk == "unmarshallable":
        return [object()]
    return [(item, os.getpid() != parent) for item in chunk]


def test_plain_jobs_cross_as_their_marshal_and_an_answer_that_cannot_is_the_jobs_failure():
    from zarvo_backend.workers import WorkerError, WorkerPool

    # Texts (one with a lone surrogate), numbers, None, True and nested containers, with a dict's order and
    # a text given twice kept as one.
    shared = "repeated text"
    chunk = [("é\ud800", 2**70, -0.0, None, True), [shared, shared], {"b": 1, "a": {"c": [1.5]}}, ()]
    pool = WorkerPool(1)
    try:
        jobs = pool.jobs(_plain_answer, os.getpid(), plain=True)
        for given in (chunk, "unmarshallable", chunk):
            list(jobs.send(given))
        answer = jobs.result()
        with pytest.raises(WorkerError, match="unmarshallable"):
            jobs.result()
        again = jobs.result()  # the worker stays for the next job
    finally:
        pool.close()
    assert answer == again == [(item, True) for item in chunk]
    assert [type(item) for item, _ in answer] == [tuple, list, dict, tuple]
    assert list(answer[2][0]) == ["b", "a"] and answer[1][0][0] is answer[1][0][1]


def descendants(pid):
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as children:
                    pending.extend(int(child) for child in children.read().split())
        except OSError:
            continue
        if current != pid:
            found.append(current)
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


@pytest.mark.parametrize("stop", ["process group", "back end alone"])
def test_a_stopped_parse_leaves_no_worker_and_no_finished_store(tmp_path, stop):
    (tmp_path / "in").mkdir()
    with open(tmp_path / "in" / "records.html", "w", encoding="utf-8") as page:
        page.write(records_page(messages_per_thread=40_000))
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    environment["ZARVO_STORE_DIR"] = str(tmp_path / "stores")
    process = subprocess.Popen(
        [PYTHON, "-c", RUNNER, str(BACKEND), "2", "512", "64", str(tmp_path / "in"), *PARSE_FLAGS],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        env=environment,
        start_new_session=True,
    )
    try:
        deadline = time.monotonic() + 60
        workers = []
        while len(workers) < 2 and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.05)
            workers = descendants(process.pid)
        assert len(workers) == 2, "the parse started its workers"
        if stop == "process group":
            os.killpg(process.pid, signal.SIGKILL)
        else:
            os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=30)
        deadline = time.monotonic() + 10
        while any(alive(worker) for worker in workers) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert not any(alive(worker) for worker in workers)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert list((tmp_path / "stores").glob("*/*.sqlite")) == []
    assert list((tmp_path / "stores").glob("*/*.sqlite.partial")), "the store being written is left unfinished"


PARTICIPANTS = [OWNER, FRIEND]
SECTION_EVIDENCE = {
    "evidence_sources": ["Unified Messages (r.html)"],
    "source_locations": [{"file": "r.html", "section": "Unified Messages"}],
    "source_presence": {"present_in": ["Unified Messages (r.html)"], "missing_from": []},
}


def thread_record(*fields):
    from zarvo_backend.htmlrecords import Record

    record = Record()
    for label, value in fields:
        record.add(label, value)
    return record


# Messages whose labels a plan takes, and some it leaves to the usual way:
# each is built both ways and must give the same identity and row.
PLAIN_MESSAGES = [
    [("Author", FRIEND), ("Sent", "2023-03-01 10:00:00 UTC"), ("Body", "hello")],
    [("Sender", OWNER), ("Timestamp", "2023-03-01T10:00:00.250+02:00"), ("Text", "offset and fraction")],
    [("Author", ""), ("From", FRIEND), ("Sent", ""), ("Date", "1678000000"), ("Body", ""), ("Text", "second choice")],
    [("Author", OWNER), ("Sent", "next Tuesday"), ("Body", 'quotes " \\ and\nnew line \u2028 \U0001f600 \x7f')],
    [("Author", FRIEND), ("Sent", "2023-03-01 10:00:00 UTC"), ("Body", "")],  # content missing
    [("Author", FRIEND), ("Sent", "2023-03-01 10:00:00 UTC"), ("Body", "stated"), ("Message Id", "m-7")],
    [("Author", FRIEND), ("Sent", "2023-03-01 10:00:00 UTC"), ("Body", "own thread"), ("Group Id", "g-1")],
    [("Author", FRIEND), ("", "a cell without a label"), ("Body", "unlabelled")],
    [("Author", FRIEND), ("", "no label"), ("value", "labelled value"), ("Body", "two named value")],
    [("Author", FRIEND), ("Body", "once"), ("body", "twice")],  # one key twice
    [("Author", FRIEND), ("Body", "once"), ("Body", "twice")],  # one label twice
    [("Author", FRIEND), ("Sent", "2023-03-01 10:00:00 UTC"), ("Body", "Audio call ended")],  # a call
    [("Author", FRIEND), ("Body", " bob.example started a video chat")],
    [("Author", FRIEND), ("Body", "bob.example started a video chat, then left")],
    [("Author", FRIEND), ("Body", "a duration"), ("Call Duration", "12")],
    [("Author", FRIEND), ("Body", "for two"), ("Recipients", OWNER)],
    [("Author", FRIEND), ("Body", "with a photo"), ("Linked Media File", "https://media.example/p.jpg")],
    [("Author", FRIEND), ("Body", "from an address"), ("Sender Ip", "203.0.113.9")],
    [("Author", FRIEND), ("Thread Name", "not the thread's"), ("Weather", "rain"), ("Body", "more labels")],
    [("Thread Id", "t-2"), ("Participants", OWNER)],  # not a message
    [("Thread Id", "t-3"), ("Thread Name", "nor this")],
    [("Author", FRIEND), ("Body", "a share's text"), ("Share", "only text")],
]


@pytest.mark.parametrize(
    "artifact_type, thread, own, evidence",
    [
        (
            "message",
            thread_record(("Thread Id", "1"), ("Thread Name", "Friends"), ("Participants", OWNER)),
            frozenset({"alice.example", "17841400000000001"}),
            SECTION_EVIDENCE,
        ),
        ("disappearing_message", thread_record(("Thread", "9")), frozenset(), SECTION_EVIDENCE),
        ("like", None, frozenset({"alice.example"}), {}),
        # Evidence naming a member of the payload, or one its row reads: built the usual way.
        *(
            ("message", None, frozenset(), {"evidence_sources": ["S (r.html)"], member: value})
            for member, value in [
                ("body", "evidence in the way"),
                ("category", "Chats"),
                ("share", {"url": "u"}),
                ("share_text", "shared"),
                ("app", "Direct"),
            ]
        ),
    ],
)
def test_messages_written_from_pieces_are_those_built_from_their_payloads(artifact_type, thread, own, evidence):
    from zarvo_backend.htmlrecords import Record
    from zarvo_backend.parsers.meta import messages

    context = messages.MessageContext(
        platform="Instagram",
        provider="meta",
        default_author="alice.example",
        own=own,
        section="Unified Messages",
        evidence=evidence,
        artifact_type=artifact_type,
        thread=thread,
        people=PARTICIPANTS if thread is not None else None,
    )
    shared = messages._shared(context)
    assert (shared is None) == bool(set(evidence) - set(SECTION_EVIDENCE))
    planned = 0
    for fields in PLAIN_MESSAGES:
        record = thread_record(*fields)
        if shared is not None and messages._plan(*list(zip(*record.fields))[:2]) is not None:
            planned += 1
        assert messages._built_message(context, record, shared) == messages._built_message(context, record), fields
    assert planned >= (9 if shared is not None else 0)
    nested = Record()
    nested.fields.append(("body", "Body", [thread_record(("Text", "a record"))]))
    assert messages._built_message(context, nested, shared) == messages._built_message(context, nested)
