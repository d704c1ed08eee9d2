import json
import os
import sqlite3
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

BACKEND = Path(__file__).resolve().parents[1]
REPO = BACKEND.parent
BRIDGE = BACKEND / "backend_bridge.py"
PYTHON = "/usr/bin/python3"

sys.path.insert(0, str(BACKEND))
sys.path.insert(0, str(REPO / "tests" / "fixtures"))


@dataclass
class Run:
    code: int
    lines: list[str]
    stdout: str
    stderr: str

    @property
    def result(self):
        return json.loads(self.lines[-1])

    @property
    def progress(self):
        return [json.loads(line) for line in self.lines[:-1]]


def run_bridge(args, *, store_dir=None, env=None) -> Run:
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    if store_dir is not None:
        environment["ZARVO_STORE_DIR"] = str(store_dir)
    environment.update(env or {})
    completed = subprocess.run(
        [PYTHON, str(BRIDGE), *map(str, args)], capture_output=True, text=True, env=environment, timeout=300
    )
    lines = [line for line in completed.stdout.splitlines() if line.strip()]
    return Run(completed.returncode, lines, completed.stdout, completed.stderr)


PARSE_FLAGS = ["--prompt-mobile-categories", "--prompt-meta-media"]


def parse_one_profile(fixture, folder, *, require_ok=False):
    """Builds the fixture module's production in `folder` and parses it through
    the command line, which must end well with one profile: {"result", "root",
    "profile"}; with `require_ok`, the result must say ok too."""
    root = fixture.build_production(folder)
    run = run_bridge([root, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    result = run.result
    if require_ok:
        assert result["ok"] is True, result.get("error")
    (profile,) = result["profiles"]
    return {"result": result, "root": root, "profile": profile}


# Parses with the rows of readers that build them apart built by workers from
# the first byte on, in jobs of JOB_ITEMS items; with CRASH_AT ("module:function")
# and CRASH (a text), the worker calling that function with an argument that
# shows the text ends.
_WORKERS_RUNNER = r"""
import importlib, os, sys
sys.path.insert(0, sys.argv[1])
from zarvo_backend import workers
from zarvo_backend.parsers import reading
reading.APART_BYTES, reading.JOB_ITEMS = 0, int(sys.argv[2])
workers.available_cores = lambda: 4  # workers and an inserting process, on however few cores the test has
parent = os.getpid()
if os.environ.get("CRASH_AT"):
    module_name, name = os.environ["CRASH_AT"].split(":")
    module = importlib.import_module(module_name)
    plain = getattr(module, name)
    def crashing(*args, **kwargs):
        if os.getpid() != parent and os.environ["CRASH"] in repr((args, kwargs)):
            os._exit(3)
        return plain(*args, **kwargs)
    setattr(module, name, crashing)
from zarvo_backend.cli import main
sys.exit(main(sys.argv[3:]))
"""


def run_with_workers(source, stores, job_items, crash_at="", crash=""):
    """The result of a parse whose rows are built by workers (see _WORKERS_RUNNER)."""
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    environment.update(ZARVO_STORE_DIR=str(stores), CRASH_AT=crash_at, CRASH=crash)
    completed = subprocess.run(
        [PYTHON, "-c", _WORKERS_RUNNER, str(BACKEND), str(job_items), str(source), *PARSE_FLAGS],
        capture_output=True,
        text=True,
        timeout=300,
        env=environment,
    )
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout.splitlines()[-1])


def assert_built_as_one_process(built, result, stores, plain_stores, crash):
    """A parse by workers (`run_with_workers`) wrote what one process wrote and
    said the same, but for one warning that its rows were built in one process
    from some point on when a worker was made to end (`crash`)."""
    from test_record_workers import comparable, store_contents

    added = [warning for warning in built["warnings"] if warning not in result["warnings"]]
    assert [("the rows were built in one process" in warning) for warning in added] == ([True] if crash else [])
    assert store_contents(stores) == store_contents(plain_stores)
    assert comparable({**built, "warnings": result["warnings"]}, stores) == comparable(result, plain_stores)


def store_rows(descriptor, sql):
    """The rows the query answers in the SQLite store the descriptor names."""
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql).fetchall()


def unread_reasons(result):
    """{path: reason} of the files a parse did not read: a failure's reason is in
    its warning, a skipped protected file has its own warning, and the other
    files of the unread folders are the ones no parser reads."""
    reasons = {}
    for warning in result["warnings"]:
        if warning.startswith("Could not read "):
            path, _, reason = warning[len("Could not read ") :].partition(": ")
            reasons[path] = reason
        elif warning.startswith("Skipped password-protected file: "):
            reasons[warning[len("Skipped password-protected file: ") :].removesuffix(". Parsed other files")] = (
                "password-protected; skipped"
            )
    for group in result["unread_files"]:
        for path in group["files"]:
            reasons.setdefault(path, "no parser reads this file")
    return reasons


def read_counts(result):
    """What a parse read, by profile: each store's record count, the length of each list the entry holds,
    and a carrier return's records by kind."""

    def counts(profile):
        found = {key: len(value) for key, value in profile.items() if isinstance(value, list)}
        found.update(
            (key, value["count"])
            for key, value in profile.items()
            if key.endswith("_store") and isinstance(value, dict) and "count" in value
        )
        found.update(profile.get("cellular_summary", {}))
        return found

    return {profile["key"]: counts(profile) for profile in result["profiles"]}


@pytest.fixture
def bridge():
    return run_bridge
