"""Damaged cellular inputs, made by mutating the fixtures: carrier returns
(one of their record or subscriber files), the carrier cell-site lists in
those returns, and tower dumps with the reports read beside them. A few
hundred mutants of each, from a fixed seed, are read in this process, and
no one damaged file may cost the others: the return still reads, and every
other file is read as when none is damaged."""

from __future__ import annotations

import contextlib
import io
import json
import random
import shutil
from pathlib import Path

import pytest

import carrier_returns
import tower_dumps
from cellular.tower_dump import run_request

SEED = 7919
MUTANTS = 200
GARBAGE = [
    "-7x6.6",
    "",
    "nan",
    "1e999",
    '"',
    "\x00",
    "9" * 40,
    "2024-13-45 25:61:61",
    "\ufeff",
    "=1/0",
    ",,,",
    "\r",
    "Latitude",
    "-",
    "310410-",
    "\u00e9\u00e9",
]


def _lines(data: bytes) -> list[bytes]:
    return data.splitlines(keepends=True) or [data]


def mutate(data: bytes, rng: random.Random, text: bool) -> tuple[str, bytes]:
    """(what was done, the damaged bytes): one of a few kinds of damage a
    file meets, the text ones only for text files."""
    kinds = ["flip", "cut", "insert", "truncate"] + (
        ["line", "cr", "field", "header", "empty", "utf16"] if text else []
    )
    kind = rng.choice(kinds)
    at = rng.randrange(max(len(data), 1))
    if kind == "flip":
        damaged = bytearray(data)
        for _ in range(rng.randint(1, 3)):
            if damaged:
                damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        return kind, bytes(damaged)
    if kind == "cut":
        return kind, data[:at] + data[at + rng.randint(1, 64) :]
    if kind == "insert":
        return kind, data[:at] + bytes(
            rng.choice(b'\x00\r\n",;|\t\xff\xfeA9') for _ in range(rng.randint(1, 16))
        ) + data[at:]
    if kind == "truncate":
        return kind, data[:at]
    lines = _lines(data)
    line = rng.randrange(len(lines))
    if kind == "line":
        return kind, b"".join(lines[: line + 1] + [lines[line]] * rng.randint(1, 3) + lines[line + 1 :])
    if kind == "cr":
        return kind, data.replace(b"\r\n", b"\n").replace(b"\n", b"\r")
    if kind == "field":
        fields = lines[line].rstrip(b"\r\n").split(b",")
        fields[rng.randrange(len(fields))] = rng.choice(GARBAGE).encode("utf-8")
        lines[line] = b",".join(fields) + b"\n"
        return kind, b"".join(lines)
    if kind == "header":
        return kind, b"".join(lines[: rng.randint(1, min(len(lines), 6))])
    if kind == "empty":
        return kind, b""
    return kind, data.decode("utf-8", "replace").encode("utf-16")


def _parse(folder: Path, store: Path):
    from zarvo_backend import cli

    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        result = cli.run_parse(cli.ParseOptions(path=str(folder), force_reparse=True))
    shutil.rmtree(store, ignore_errors=True)
    return result


def _return_faults(folder: Path, targets: list[Path], store: Path, seed: int) -> list[str]:
    """The mutants of `targets` after which the return did not read its other files."""
    intact = _parse(folder, store)
    assert intact["ok"] is True
    rng = random.Random(seed)
    faults = []
    for number in range(MUTANTS):
        target = rng.choice(targets)
        original = target.read_bytes()
        kind, damaged = mutate(original, rng, target.suffix != ".xlsx")
        target.write_bytes(damaged)
        try:
            result = _parse(folder, store)
        finally:
            target.write_bytes(original)
        others = {path for path in intact["parsed_inputs"] if path != str(target)}
        failed = [
            warning
            for warning in result["warnings"]
            if warning.startswith("Could not read ") and not warning.startswith(f"Could not read {target}:")
        ]
        if not result["ok"] or not others <= set(result["parsed_inputs"]) or failed:
            faults.append(
                f"mutant {number} ({kind} of {target.name}): {result.get('error') or failed or 'a file lost'}"
            )
    return faults


@pytest.fixture
def returns(tmp_path, monkeypatch):
    monkeypatch.setenv("ZARVO_STORE_DIR", str(tmp_path / "run"))
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    return carrier_returns.build_returns(tmp_path / "in")


@pytest.mark.parametrize("carrier, seed", [("att", SEED), ("verizon", SEED + 1)])
def test_no_damaged_record_file_costs_a_carrier_return_its_other_files(tmp_path, returns, carrier, seed):
    folder = returns[carrier]
    targets = sorted(path for path in folder.iterdir() if "cell_sites" not in path.name)
    assert _return_faults(folder, targets, tmp_path / "run", seed) == []


@pytest.mark.parametrize("carrier, seed", [("att", SEED + 2), ("verizon", SEED + 3)])
def test_no_damaged_cell_site_list_costs_a_carrier_return_its_other_files(tmp_path, returns, carrier, seed):
    folder = returns[carrier]
    targets = sorted(path for path in folder.iterdir() if "cell_sites" in path.name)
    assert _return_faults(folder, targets, tmp_path / "run", seed) == []


class _Discard:
    def write(self, text: str) -> None:
        pass

    def flush(self) -> None:
        pass


def test_no_damaged_tower_dump_or_report_costs_the_read_its_other_files(tmp_path):
    samples = tower_dumps.build(tmp_path / "dumps")
    dumps = [samples / name for name in ("att-dump.csv", "tmobile-dump.xlsx", "verizon-dump.txt")]
    reports = [samples / name for name in ("att-nelos.csv", "tmobile-truecall.csv", "verizon-rtt.html")]

    def read(number: int) -> dict[str, int]:
        request = tmp_path / "request.json"
        request.write_text(
            json.dumps(
                {
                    "action": "read",
                    "store": str(tmp_path / f"dump-{number}.sqlite"),
                    "paths": list(map(str, dumps)),
                    "returns": list(map(str, reports)),
                }
            )
        )
        answer = run_request(str(request), _Discard())
        (tmp_path / f"dump-{number}.sqlite").unlink(missing_ok=True)
        assert answer["ok"] is True, answer
        return {entry["name"]: entry["records"] for entry in answer["read"]}

    intact = read(-1)
    assert len(intact) == 6
    rng = random.Random(SEED + 4)
    faults = []
    for number in range(MUTANTS):
        target = rng.choice(dumps + reports)
        original = target.read_bytes()
        kind, damaged = mutate(original, rng, target.suffix != ".xlsx")
        target.write_bytes(damaged)
        try:
            found = read(number)
        finally:
            target.write_bytes(original)
        others = {name: records for name, records in intact.items() if name != target.name}
        if {name: found.get(name) for name in others} != others:
            faults.append(f"mutant {number} ({kind} of {target.name}): read {found}")
    assert faults == []
