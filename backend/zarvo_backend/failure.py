"""What a parse that could not go on tells the user: one sentence naming the
return, the file it was reading and why. The trace goes to standard error,
which the program keeps in its error log."""

from __future__ import annotations

import errno
import sqlite3

from .inputs import error_text

_FULL = frozenset({errno.ENOSPC, errno.EDQUOT})


def disk_full(error: BaseException) -> bool:
    """Whether the error, or one it was raised from, says no more can be written."""
    seen: BaseException | None = error
    while seen is not None:
        if isinstance(seen, OSError) and seen.errno in _FULL:
            return True
        if isinstance(seen, sqlite3.Error) and getattr(seen, "sqlite_errorcode", None) == sqlite3.SQLITE_FULL:
            return True
        seen = seen.__cause__ or seen.__context__
    return False


def failure_sentence(error: BaseException, source: str, reading: str) -> str:
    """The parse of `source` stopped by `error` while it read the file `reading`."""
    where = f" while reading {reading}" if reading and reading != source else ""
    if disk_full(error):
        return f"The disk is full: the parse of {source} stopped{where}, as nothing more could be written."
    return f"The parse of {source} stopped{where}: {error_text(error)} (the error log holds the details)."
