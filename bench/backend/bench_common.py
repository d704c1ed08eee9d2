"""What the back end's benchmarks share: running one load as a child process
and reading its wall time, processor time, last output line and peak
resident memory; running loads in turn for several rounds and taking their
medians; printing a load of ours against its reference; the options behind
--keep and --rounds; the fixture modules of tests/fixtures; and the reference
loads' plain sqlite3 store.
"""

from __future__ import annotations

import argparse
import importlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import contextmanager
from pathlib import Path
from typing import Callable, Iterator, NamedTuple

ROOT = Path(__file__).resolve().parents[2]
BACKEND = ROOT / "backend"
FIXTURES = ROOT / "tests" / "fixtures"

# Put in front of a reference load's script: `load_rows` makes a store whose
# table has the given text columns, with the journal and syncing off, inserts
# the rows with executemany in transactions of 20,000 rows, and prints how many
# rows the table holds.
SQLITE_STORE = r"""
import sqlite3

def load_rows(target, table, columns, rows):
    store = sqlite3.connect(target, isolation_level=None)
    store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
    store.execute(f"CREATE TABLE {table}(row_id INTEGER PRIMARY KEY, "
                  + ", ".join(f"{column} TEXT" for column in columns) + ")")
    insert = f"INSERT INTO {table}({', '.join(columns)}) VALUES ({', '.join('?' * len(columns))})"
    batch = []
    store.execute("BEGIN")
    for row in rows:
        batch.append(row)
        if len(batch) == 20000:
            store.executemany(insert, batch)
            store.execute("COMMIT"); store.execute("BEGIN")
            batch = []
    store.executemany(insert, batch)
    store.execute("COMMIT")
    print(store.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0])
"""


# Put in front of a reference load's script that writes the stores the parse
# writes, as a plain script would (with `with_backend`, which names the back
# end's folder, whose schema it reads): `store(path, kind)` opens a new store of
# one of the back end's kinds ("messages", "media", ...) with the journal and
# syncing off, its tables made and a transaction begun, and gives it with the
# statements of its indexes, to run once the rows are in; `message_store(path)`
# is that of a message store with the search table and the migration names the
# parse writes and the indexes it adds. MESSAGE_INSERT, TEXT_INSERT,
# MEDIA_INSERT and LINK_INSERT insert a message's row, its search row, a media
# item and an item's link to a message. `Batches` holds a store's rows for its
# inserts until they are written, and `finish` writes the last of them and
# builds the store's indexes; `count_links` fills a media store's link counts.
STORES = r"""
import sqlite3, sys
sys.path.insert(0, BACKEND_FOLDER)
from zarvo_backend.stores import schema_statements

def store(path, kind):
    connection = sqlite3.connect(path, isolation_level=None)
    connection.execute("PRAGMA journal_mode=OFF"); connection.execute("PRAGMA synchronous=OFF")
    tables, indexes = schema_statements(kind)
    for statement in tables:
        connection.execute(statement)
    connection.execute("BEGIN")
    return connection, indexes

def message_store(path):
    connection, indexes = store(path, "messages")
    connection.execute("CREATE TABLE zarvo_message_text(row_id INTEGER PRIMARY KEY, body TEXT NOT NULL,"
                       " share_text TEXT NOT NULL, present INTEGER NOT NULL, kind TEXT NOT NULL)")
    connection.execute("CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY)")
    connection.executemany("INSERT INTO zarvo_store_migrations(name) VALUES (?)", [
        (name,) for name in ("chronology_identity_v1", "direction_v1", "content_missing_v1", "message_text_v1",
                             "message_text_v2", "meta_call_labels_v1")])
    return connection, indexes + [
        "CREATE UNIQUE INDEX messages_stable_identity_idx ON messages(message_id) WHERE message_id <> ''",
        "CREATE INDEX messages_sent_sort_idx ON messages(sent_sort, row_id)",
        "CREATE INDEX messages_direction_idx ON messages(direction)"]

MESSAGE_INSERT = ("INSERT INTO messages(row_id, message_id, thread_id, platform, app, author, sent, sent_date,"
                  " sent_sort, artifact_type, source_section, direction, content_missing, payload)"
                  " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
TEXT_INSERT = "INSERT INTO zarvo_message_text(row_id, body, share_text, present, kind) VALUES (?,?,?,?,?)"
MEDIA_INSERT = ("INSERT INTO media_items(media_id, kind, source_name, archive_source, archive_member, local_path, url,"
                " extension, date_taken, date_modified, sort_date, from_url, collection, payload)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
LINK_INSERT = ("INSERT INTO media_associations(id, media_id, association_type, confidence, message_id, thread_id,"
               " thread_name, sent, sent_sort, author, payload) VALUES (?,?,?,?,?,?,?,?,?,?,?)")

# The rows waiting for each of a store's inserts (`lists`, in their order); `flush` writes them in one
# transaction and begins the next.
class Batches:
    def __init__(self, connection, *inserts):
        self.connection, self.inserts = connection, inserts
        self.lists = tuple([] for _ in inserts)

    def flush(self):
        for insert, batch in zip(self.inserts, self.lists):
            self.connection.executemany(insert, batch)
            batch.clear()
        self.connection.execute("COMMIT"); self.connection.execute("BEGIN")

def finish(batches, indexes):
    batches.flush()
    for statement in indexes:
        batches.connection.execute(statement)

def count_links(media):
    media.execute("UPDATE media_items SET association_count ="
                  " (SELECT COUNT(*) FROM media_associations a WHERE a.media_id = media_items.media_id)")
"""


def with_backend(script: str) -> str:
    """A reference load's script that reads the back end's schema (see STORES) with its folder named."""
    return script.replace("BACKEND_FOLDER", repr(str(BACKEND)))


def csv_records_reference(
    table: str, time_column: str, bucket_column: str = "", result_file: bool = False, joined: bool = False
) -> str:
    """A reference load of a CSV file with a header row that does what a parse
    of it into an inline record list does, as a plain script would: each row
    after the header becomes a JSON payload of its cells by their header names
    with its time read into UTC (`time_column`, an ISO time, UTC when it names
    no zone), stored with its bucket (the cell of `bucket_column`, or ""), its
    place in the file as its identity and its UTC time as its sort key, in
    `table` (bucket, identity, sort_key, payload); and the payloads are written,
    in the order they came, as a JSON list: to the store's name with ".json"
    added with `result_file`, else to /dev/null (where ours writes its result).
    With `joined`, a row's identity is the SHA-1 of its cells instead, and a
    row whose identity came before is the same record, kept once."""
    return (
        SQLITE_STORE
        + rf"""
import csv, hashlib, json, sys
from datetime import datetime, timezone
source, target = sys.argv[1:3]
result = target + ".json" if {result_file!r} else "/dev/null"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
def records(rows, header, out):
    time_at = header.index({time_column!r})
    bucket_at = header.index({bucket_column!r}) if {bucket_column!r} else None
    seen, comma = set(), ""
    out.write("[")
    for line, cells in enumerate(rows, 2):
        if {joined!r}:
            identity = hashlib.sha1("\x1f".join(cells).encode()).hexdigest()
            if identity in seen:
                continue
            seen.add(identity)
        else:
            identity = f"{{source}}:{{line}}"
        row = dict(zip(header, cells))
        moment = datetime.fromisoformat(cells[time_at])
        if moment.tzinfo is None:
            moment = moment.replace(tzinfo=timezone.utc)
        key = moment.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        row["time_utc"] = key
        payload = encode(row)
        out.write(comma + payload)
        comma = ","
        yield ("" if bucket_at is None else cells[bucket_at], identity, key, payload)
    out.write("]")
with open(source, newline="", encoding="utf-8") as stream, open(result, "w", encoding="utf-8") as out:
    rows = csv.reader(stream)
    header = next(rows)
    load_rows(target, "{table}", ("bucket", "identity", "sort_key", "payload"), records(rows, header, out))
"""
    )


def fixture(name: str):
    """The module tests/fixtures/NAME.py, which builds the synthetic inputs."""
    if str(FIXTURES) not in sys.path:
        sys.path.insert(0, str(FIXTURES))
    return importlib.import_module(name)


class Run(NamedTuple):
    seconds: float
    last_line: str  # the last line the child printed that is not blank; "" when it printed none
    peak_kib: int  # the peak resident memory of the largest single process of the load
    tree_kib: int  # the peak of the load's processes together (proportional set size, sampled)
    cpu_seconds: float = 0.0  # processor time of the load and of every process of it that it waited for


# How many times over the loads are run in turn (--rounds, see work_folder).
_rounds = 1


def cores() -> int:
    """How many cores the loads may run on: those of this process, which they inherit."""
    return len(os.sched_getaffinity(0))


def conditions() -> str:
    """The cores and rounds behind the figures that follow, for their heading."""
    return f"{cores()} cores, " + ("one run each" if _rounds == 1 else f"medians of {_rounds} rounds")


def interleaved(*loads: Callable[[], Run]) -> list[Run]:
    """Runs the loads one after the other, --rounds times over, so that each
    meets the machine as the others do; answers each load's medians (its
    last line is that of its last run). A load checks its own answer."""
    runs: list[list[Run]] = [[] for _ in loads]
    for _ in range(_rounds):
        for load, its in zip(loads, runs):
            its.append(load())
    return [
        Run(
            statistics.median(run.seconds for run in its),
            its[-1].last_line,
            int(statistics.median(run.peak_kib for run in its)),
            int(statistics.median(run.tree_kib for run in its)),
            statistics.median(run.cpu_seconds for run in its),
        )
        for its in runs
    ]


def fresh(path: Path) -> Path:
    """The path, with what an earlier run stored there (a file or a folder) removed."""
    if path.is_dir():
        shutil.rmtree(path)
    else:
        path.unlink(missing_ok=True)
    return path


def _tree_pss_kib(root: int) -> int:
    """The proportional set size of a process and all its descendants: pages
    shared between them (a forked worker's) are counted once in all."""
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        try:
            with open(f"/proc/{pid}/smaps_rollup", "rb") as rollup:
                for line in rollup:
                    if line.startswith(b"Pss:"):
                        total += int(line.split()[1])
                        break
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children", "rb") as children:
                    pending.extend(int(child) for child in children.read().split())
        except (OSError, ValueError):
            continue
    return total


def run_child(command: list[str], env: dict[str, str] | None = None, what: str = "a load") -> Run:
    """Runs the command to its end; a child that fails ends the benchmark with its error output. The memory of
    the child and its own children together is sampled every 50 ms while it runs."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors, env=env)
        tree_peak = 0
        finished = threading.Event()

        def sample() -> None:
            nonlocal tree_peak
            while not finished.wait(0.05):
                tree_peak = max(tree_peak, _tree_pss_kib(process.pid))

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        output = process.stdout.read()
        finished.set()
        sampler.join()
        _pid, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            errors.seek(0)
            raise SystemExit(f"{what} failed: {errors.read().decode(errors='replace')[-2000:]}")
    lines = output.decode().strip().splitlines()
    return Run(elapsed, lines[-1] if lines else "", usage.ru_maxrss, tree_peak, usage.ru_utime + usage.ru_stime)


def compare(
    heading: str,
    rows: int,
    ours: list[str],
    reference: list[str],
    label: str,
    reference_label: str = "reference:",
    indent: str = "  ",
) -> None:
    """Runs our load and the reference in turn (see interleaved), which must each print that they stored `rows`
    rows, and prints both: wall and processor time (that of every process of the load), and their ratios. Each
    command's last argument is where it stores, a file or a folder: it is removed before each run."""

    def load(command: list[str]) -> Callable[[], Run]:
        def run() -> Run:
            fresh(Path(command[-1]))
            done = run_child(command)
            if int(done.last_line) != rows:
                raise SystemExit(f"{heading}: a load stored {done.last_line} rows, not {rows}")
            return done

        return run

    ours_run, ref_run = interleaved(load(ours), load(reference))
    print(f"{heading} ({conditions()})")
    for name, run in ((f"{label}:", ours_run), (f"{reference_label:<{len(label) + 1}}", ref_run)):
        print(
            f"{indent}{name} {rows / run.seconds:,.0f} rows/s ({run.seconds:.2f} s wall, {run.cpu_seconds:.2f} s "
            f"processor), peak memory {run.peak_kib} KiB"
        )
    print(
        f"{indent}ratio (our time / the reference's): wall {ours_run.seconds / ref_run.seconds:.2f}, "
        f"processor {ours_run.cpu_seconds / ref_run.cpu_seconds:.2f}"
    )


def compare_scripts(
    heading: str, rows: int, ours: str, reference: str, source: Path, work: Path, label: str, **labels: str
) -> None:
    """`compare` of two Python scripts on the same source file: ours is given the back end's folder, the source
    and work/ours to store under; the reference the source and work/reference.sqlite."""
    python = sys.executable
    compare(
        heading,
        rows,
        [python, "-c", ours, str(BACKEND), str(source), str(work / "ours")],
        [python, "-c", reference, str(source), str(work / "reference.sqlite")],
        label,
        **labels,
    )


def compile_backend() -> None:
    """Compiles the back end's packages as the program's build does, so that our loads read their modules'
    bytecode as the program's back end does. Without it, where PYTHONDONTWRITEBYTECODE is set (the program
    sets it for its back end, and so may the shell running the benchmark), every load would compile each
    module it imports, a cost the program's back end does not pay."""
    packages = [str(BACKEND / name) for name in ("zarvo_backend", "cellular")]
    subprocess.run(
        [sys.executable, "-m", "compileall", "-q", "-j", "0", "--invalidation-mode", "checked-hash", *packages],
        check=True,
        stdout=subprocess.DEVNULL,
    )


@contextmanager
def work_folder(
    parser: argparse.ArgumentParser, keep_help: str, prefix: str
) -> Iterator[tuple[argparse.Namespace, Path]]:
    """Adds --keep and --rounds to the benchmark's options and parses them; the folder is the one given to --keep,
    made if need be and left in place, or a new temporary one removed at the end."""
    global _rounds
    parser.add_argument("--keep", help=keep_help)
    parser.add_argument(
        "--rounds",
        type=int,
        default=1,
        help="run ours and the reference in turn so many times and print the medians (default 1)",
    )
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds takes a whole number of 1 or more")
    _rounds = args.rounds
    compile_backend()
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix=prefix))
    work.mkdir(parents=True, exist_ok=True)
    try:
        yield args, work
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
