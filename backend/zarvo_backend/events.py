"""What the back end writes on standard output: progress lines, then one result line.

The program relays a line holding a JSON object whose "__event" is
"parse_progress" (or "export_progress" from an export) as a progress event, and takes the last other line as the
answer, so nothing else may be printed on standard output.
"""

from __future__ import annotations

import json
import sys
import tempfile
import time
from typing import Any


_ENCODER = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), sort_keys=True)
try:  # the encoder's own C form, made once rather than on every call (without its check for cycles)
    _encode = json.encoder.c_make_encoder(
        None, _ENCODER.default, json.encoder.encode_basestring, None, ":", ",", True, False, True
    )
except TypeError:  # an interpreter without it, or with other arguments
    _encode = None


def dumps(value: Any) -> str:
    return "".join(_encode(value, 0)) if _encode is not None else _ENCODER.encode(value)


def utf8_line(text: str) -> str:
    """The text as valid UTF-8: a path read from disk that was not UTF-8 holds
    escaped bytes, which become replacement characters here."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        try:
            raw = text.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError:
            raw = text.encode("utf-8", "replace")
        return raw.decode("utf-8", "replace")


# Characters of a spooled list copied to the result at once.
_COPIED_AT_ONCE = 1 << 20


class SpooledList:
    """A list of JSON values kept in a private temporary file rather than in
    memory, written out in place when the result line is written."""

    def __init__(self):
        self._file = tempfile.TemporaryFile(mode="w+", encoding="utf-8", prefix="zarvodesk-list-")
        self.count = 0

    def append(self, value: Any) -> None:
        self.append_text(utf8_line(dumps(value)))

    def append_text(self, text: str) -> None:
        """A value already written as `dumps` writes it, on one line."""
        self._file.write(text + "\n")
        self.count += 1

    def extend_texts(self, texts: list[str]) -> None:
        """`append_text` of each of the texts."""
        if texts:
            self._file.write("\n".join(texts) + "\n")
            self.count += len(texts)

    def __len__(self) -> int:
        return self.count

    def write_items(self, out) -> None:
        """Writes the serialised items out, a comma between each two, copied a block at a time."""
        self._file.flush()
        self._file.seek(0)
        held = ""  # the last character read: the last item's line end is not written
        while block := self._file.read(_COPIED_AT_ONCE):
            text = held + block
            out.write(text[:-1].replace("\n", ","))
            held = text[-1]
        self._file.seek(0, 2)

    def items_text(self):
        """The serialised items, one text each."""
        self._file.flush()
        self._file.seek(0)
        for line in self._file:
            yield line.rstrip("\n")
        self._file.seek(0, 2)


def write_json(value: Any, out) -> None:
    """Writes a value as compact JSON with sorted members, spooled lists copied
    from their files, so that a result never needs to be one text in memory."""
    if isinstance(value, SpooledList):
        out.write("[")
        value.write_items(out)
        out.write("]")
    elif isinstance(value, dict):
        out.write("{")
        for number, key in enumerate(sorted(value)):
            if number:
                out.write(",")
            out.write(utf8_line(json.dumps(key, ensure_ascii=False)))
            out.write(":")
            write_json(value[key], out)
        out.write("}")
    elif isinstance(value, (list, tuple)):
        out.write("[")
        for number, item in enumerate(value):
            if number:
                out.write(",")
            write_json(item, out)
        out.write("]")
    else:
        out.write(utf8_line(dumps(value)))


def write_result(value: Any) -> None:
    write_json(value, sys.stdout)
    sys.stdout.write("\n")
    sys.stdout.flush()


class Progress:
    """Throttled progress lines ("parse_progress" unless `event` says otherwise):
    a change of stage always goes out, the counts of one stage at most every
    `interval` seconds."""

    def __init__(self, stream=None, interval: float = 0.2, event: str = "parse_progress", files_of: str = ""):
        self._stream = stream or sys.stdout
        self._event = event
        self._interval = interval
        self._last_time = 0.0
        self._last_stage: tuple[str, str, str, str] | None = None
        # The last file of the input `files_of` reported, to say where a failure happened.
        self._files_of = files_of
        self.last_file = ""

    def report(
        self,
        *,
        stage: str,
        current_path: str = "",
        provider: str = "",
        artifact: str = "",
        current: int = 0,
        total: int = 0,
        phase: str = "",
    ) -> None:
        """`phase`, a word the front end acts on (an export's "packaging"), goes
        out only when given."""
        if self._files_of and current_path.startswith(self._files_of):
            self.last_file = current_path
        now = time.monotonic()
        key = (stage, provider, artifact, phase)
        if key == self._last_stage and now - self._last_time < self._interval and current != total:
            return
        self._last_stage = key
        self._last_time = now
        fraction = (current / total) if total > 0 else 0.0
        line = {
            "__event": self._event,
            "stage": stage,
            "current_path": current_path,
            "provider": provider,
            "artifact": artifact,
            "current": current,
            "total": total,
            "fraction": round(min(max(fraction, 0.0), 1.0), 4),
        }
        if phase:
            line["phase"] = phase
        self._stream.write(utf8_line(json.dumps(line, ensure_ascii=False, separators=(",", ":"))) + "\n")
        self._stream.flush()
