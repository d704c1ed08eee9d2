import json
import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

BACKEND = Path(__file__).resolve().parents[1]
REPO = BACKEND.parents[1]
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
    completed = subprocess.run([PYTHON, str(BRIDGE), *map(str, args)], capture_output=True, text=True,
                               env=environment, timeout=300)
    lines = [line for line in completed.stdout.splitlines() if line.strip()]
    return Run(completed.returncode, lines, completed.stdout, completed.stderr)


PARSE_FLAGS = ["--prompt-mobile-categories", "--prompt-meta-media"]


@pytest.fixture
def bridge():
    return run_bridge
