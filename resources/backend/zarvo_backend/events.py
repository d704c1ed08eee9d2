"""What the back end writes on standard output: progress lines, then one result line.

The program relays a line holding a JSON object whose "__event" is
"parse_progress" (or "export_progress" from an export) as a progress event, and takes the last other line as the
answer, so nothing else may be printed on standard output.
"""

from __future__ import annotations

import json
import sys
import time
from typing import Any


def dumps(value: Any) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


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


def write_result(value: Any) -> None:
    sys.stdout.write(utf8_line(dumps(value)) + "\n")
    sys.stdout.flush()


class Progress:
    """Throttled progress lines ("parse_progress" unless `event` says otherwise):
    a change of stage always goes out, the counts of one stage at most every
    `interval` seconds."""

    def __init__(self, stream=None, interval: float = 0.2, event: str = "parse_progress"):
        self._stream = stream or sys.stdout
        self._event = event
        self._interval = interval
        self._last_time = 0.0
        self._last_stage: tuple[str, str, str] | None = None

    def report(self, *, stage: str, current_path: str = "", provider: str = "", artifact: str = "",
               current: int = 0, total: int = 0) -> None:
        now = time.monotonic()
        key = (stage, provider, artifact)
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
        self._stream.write(utf8_line(json.dumps(line, ensure_ascii=False, separators=(",", ":"))) + "\n")
        self._stream.flush()
