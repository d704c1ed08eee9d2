"""What each file of an X return is, and the JSON records it holds.

A production names its files "{account id}-{kind}.txt". Each is a signed
text: header lines, a blank line, the JSON body, then the signature block.
The body's lines are dash-escaped as in an OpenPGP clear-signed text (a line
that starts with "-" is written "- -..."). The user's own archive holds the
same records as "data/{kind}.js", each a script "window.YTD.{kind}.part0 = [...]".
"""

from __future__ import annotations

import json
import re
from array import array
from datetime import datetime, timedelta, timezone
from typing import Any, Iterator

from ... import timeutil
from ...readers.text import decode, lf

# Said of a claimed file whose record kind the profile has no place for.
NOT_READ = "an X record kind this program does not read"

_PRODUCTION_NAME = re.compile(r"^(\d+)-([a-z][a-z0-9-]*)\.txt$", re.IGNORECASE)
_ARCHIVE_PREFIX = re.compile(r"^\s*window\.YTD\.([A-Za-z0-9_]+)\.part\d+\s*=\s*")
_MEDIA_FOLDER = re.compile(
    r"^(?:(\d+)_)?(tweets|direct_messages|direct_messages_group|deleted_tweets)_media$", re.IGNORECASE
)
# "Wed Oct 10 20:19:24 +0000 2018": a tweet's time.
_TWEET_TIME = re.compile(
    r"^[A-Z][a-z]{2} ([A-Z][a-z]{2}) (\d{2}) (\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2}) (\d{4})$"
)
_MONTHS = {
    name: number
    for number, name in enumerate(
        ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"), 1
    )
}
_SPACES = " \t\n\r"
_SPACE = re.compile(f"[{_SPACES}]*")
_DECODER = json.JSONDecoder()
_BLANK_LINE = re.compile(r"^[ \t]*\n", re.MULTILINE)
# The signature block starts on a line of its own (trailing white space allowed).
_SIGNATURE_MARK = "-----BEGIN PGP SIGNATURE-----"
_SIGNATURE = re.compile(rf"^[ \t]*{_SIGNATURE_MARK}[ \t]*$", re.MULTILINE)


def parts(name: str) -> list[str]:
    return [part for part in name.replace("\\", "/").split("/") if part]


def production_name(base: str) -> tuple[str, str] | None:
    """(account id, kind) of a production's "{account id}-{kind}.txt"."""
    match = _PRODUCTION_NAME.match(base)
    return (match.group(1), match.group(2).lower()) if match else None


def archive_kind(name: str) -> str | None:
    """The kind of an archive's "data/{kind}.js" (its part files "{kind}-part1.js" too)."""
    segments = parts(name)
    if len(segments) < 2 or segments[-2].lower() != "data" or not segments[-1].lower().endswith(".js"):
        return None
    stem = segments[-1][:-3].lower()
    return re.sub(r"-part\d+$", "", stem)


def media_place(name: str) -> tuple[str, str] | None:
    """(account id or "", kind) of a file in a media folder: "{id}_tweets_media/"
    of a production, "data/tweets_media/" of an archive."""
    segments = parts(name)
    if len(segments) < 2:
        return None
    match = _MEDIA_FOLDER.match(segments[-2])
    return (match.group(1) or "", match.group(2).lower()) if match else None


def media_owner(base: str) -> str:
    """The tweet or message id a media file's name starts with ("{id}-{name}")."""
    head, dash, _rest = base.partition("-")
    return head if dash and head.isdigit() else ""


def is_signed_text(head: bytes) -> bool:
    """Header lines, a blank line, then a JSON body: a production's file."""
    text = lf(decode(head))
    headers, blank, body = text.partition("\n\n")
    return bool(blank) and bool(headers.strip()) and body.lstrip()[:1] in ("[", "{")


def is_archive_script(head: bytes) -> bool:
    return _ARCHIVE_PREFIX.match(decode(head)) is not None


class BodyError(ValueError):
    """A file whose records cannot be read; the text is its reason."""


def signed_body(text: str) -> tuple[str, list[str], bool, int]:
    """(JSON body, header lines, whether a signature block follows, the
    file's line number before the body's first) of a signed text. Neither
    the headers nor the signature are ever read as JSON."""
    text = lf(text)
    match = _BLANK_LINE.search(text)
    if match is None:
        raise BodyError("it has no blank line after its header lines, so its JSON body cannot be found")
    headers = [line for line in text[: match.start()].split("\n") if line.strip()]
    start = end = match.end()
    signature = _signature_line(text, start)
    signed = signature is not None
    if signature is None:
        end = len(text)
    else:
        # The line break before the signature belongs to the signature, not the text.
        end = signature.start()
        end -= end > start and text.startswith("\n", end - 1)
    body = text[start:end]
    # Undoes the dash-escaping of lines that start with "-".
    body = body[2:] if body.startswith("- ") else body
    return body.replace("\n- ", "\n"), headers, signed, text.count("\n", 0, match.end())


def _signature_line(text: str, start: int) -> re.Match | None:
    """The first line of `text` from `start` (a line's start) on that opens the
    signature block, found by its mark: a search of _SIGNATURE from there
    would look at every line."""
    at = text.find(_SIGNATURE_MARK, start)
    while at >= 0:
        line = text.rfind("\n", start, at) + 1 or start
        match = _SIGNATURE.match(text, line)
        if match is not None:
            return match
        at = text.find(_SIGNATURE_MARK, at + 1)
    return None


class RecordFile:
    """The records of one file's text, read one at a time so that a large
    file never stands in memory as objects all at once: `headers` and
    `signed` are known at once, `records()` yields each record in turn (or
    `laid_out()` each one's text first, and `records()` the rest)."""

    def __init__(self, text: str, *, archive: bool):
        self.headers: list[str] = []
        self.signed = False
        self.read = 0  # records yielded so far
        self._before = 0  # the file's lines before the body
        self._span = (0, 0)  # where the last record yielded lies in the body
        self._next: int | None = None  # where `records` goes on in the body's array, once it was begun
        self._ended = False  # whether `laid_out` read the array to its end
        self._starts = array("q")  # where each text `laid_out` yielded starts
        if archive:
            match = _ARCHIVE_PREFIX.match(text)
            if match is None:
                raise BodyError('it does not start with the archive\'s "window.YTD.{kind}.part0 ="')
            self._body = text[match.end() :]
            self._before = text.count("\n", 0, match.end())
        else:
            self._body, self.headers, self.signed, self._before = signed_body(text)

    def _error(self, message: str, line: int, column: int) -> BodyError:
        reason = f"its JSON body does not parse: {message} on line {line + self._before} of the file, column {column}"
        if self.read:
            reason = f"read only in part: {reason}; the {self.read} record(s) before it were kept"
        return BodyError(reason)

    def last_text(self) -> str:
        """The JSON text of the last record `records` yielded."""
        start, end = self._span
        return self._body[start:end]

    def laid_out(self) -> Iterator[str]:
        """The text of each record of the body's array, found without reading
        it, while the records are laid out as writers lay them out: an object
        or array on one line, or from its opening bracket to its closing one
        at the start of a later line indented as far, followed by a comma or
        the array's end. Where the layout stops, `records` goes on. A text is
        that record's only when it reads as one whole JSON value
        (`record_of`); where one does not, `rewind` to it, and `records`
        reads the file from it on."""
        body = self._body
        skip = _SPACE.match
        position = skip(body, 0).end()
        if self._next is not None or not body.startswith("[", position):
            return
        position = skip(body, position + 1).end()
        if body.startswith("]", position):
            return
        self._next = position
        starts = self._starts
        while True:
            opener = body[position : position + 1]
            if opener != "{" and opener != "[":
                return
            closer = "}" if opener == "{" else "]"
            end = body.find("\n", position)
            end = len(body) if end < 0 else end
            if body.startswith(",", end - 1):
                end -= 1
            if not (end - position > 1 and body.startswith(closer, end - 1)):
                line = body.rfind("\n", 0, position) + 1
                end = body.find("\n" + body[line:position] + closer, position)
                if end < 0:
                    return
                end += position - line + 2
            after = end if body.startswith(",", end) else skip(body, end).end()
            if body.startswith(",", after):
                # Most layouts break the line after the comma, and the next record starts the line or its indent.
                following = after + 2 if body.startswith("\n", after + 1) else after + 1
                if body[following : following + 1] in _SPACES:
                    following = skip(body, following).end()
            elif body.startswith("]", after) and skip(body, after + 1).end() == len(body):
                following = len(body)
                self._ended = True
            else:
                return
            starts.append(position)
            self.read += 1
            self._next = following
            yield body[position:end]
            if self._ended:
                return
            position = following

    def rewind(self, number: int) -> None:
        """Goes back to the `number`th record's text `laid_out` yielded: `records` reads from it on."""
        self._next = self._starts[number - 1]
        del self._starts[number - 1 :]
        self.read = number - 1
        self._ended = False

    def records(self) -> Iterator[Any]:
        """Each record: the items of a top-level array, else the one value;
        after `laid_out`, those it did not yield."""
        if self._ended:
            return
        body = self._body
        skip = _SPACE.match
        position = self._next
        try:
            if position is None:
                position = skip(body, 0).end()
                if not body.startswith("[", position):
                    start = position
                    value, position = _DECODER.raw_decode(body, position)
                    self.read += 1
                    self._span = (start, position)
                    yield value
                    self._end(position)
                    return
                position = skip(body, position + 1).end()
                if body.startswith("]", position):
                    self._end(position + 1)
                    return
            while True:
                start = position
                value, position = _DECODER.raw_decode(body, position)
                self.read += 1
                self._span = (start, position)
                yield value
                position = skip(body, position).end()
                if body.startswith(",", position):
                    position = skip(body, position + 1).end()
                elif body.startswith("]", position):
                    break
                else:
                    raise json.JSONDecodeError("Expecting ',' delimiter", body, position)
            self._end(position + 1)
        except json.JSONDecodeError as error:
            raise self._error(error.msg, error.lineno, error.colno) from None

    def _end(self, position: int) -> None:
        """Nothing but white space follows the body's value."""
        position = _SPACE.match(self._body, position).end()
        if position != len(self._body):
            raise json.JSONDecodeError("Extra data", self._body, position)


def record_of(text: str) -> Any:
    """The record of its JSON text as `RecordFile.last_text` or `laid_out`
    gives it; a ValueError when the text is not one whole JSON value."""
    value, end = _DECODER.raw_decode(text)
    if end != len(text):
        raise json.JSONDecodeError("Extra data", text, end)
    return value


def records_of(text: str, *, archive: bool) -> tuple[list[Any], list[str], bool]:
    """(records, header lines, signed) of one small file's text, all at once."""
    held = RecordFile(text, archive=archive)
    return list(held.records()), held.headers, held.signed


def unwrap(record: Any) -> dict[str, Any] | None:
    """A record's object: archives wrap each in one key ({"tweet": {...}})."""
    if not isinstance(record, dict):
        return None
    if len(record) == 1:
        inner = next(iter(record.values()))
        if isinstance(inner, dict):
            return inner
    return record


def text(value: Any) -> str:
    """A value as text; ids stay the digits they were written as."""
    if type(value) is str:  # most values: tested first, as it is called for every field of every record
        return value.strip()
    if value is None or isinstance(value, (dict, list)):
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value).strip()


def moment_of(value: str) -> tuple[str, datetime | None]:
    """A time as kept (RFC 3339 UTC when readable, else as written) and its
    moment: a tweet's "Wed Oct 10 20:19:24 +0000 2018", or ISO 8601 with a zone."""
    match = _TWEET_TIME.match(value.strip())
    if match is None:
        return timeutil.normalised(value)
    month, day, hour, minute, second, sign, off_h, off_m, year = match.groups()
    try:
        number = _MONTHS[month]
        moment = datetime(int(year), number, int(day), int(hour), int(minute), int(second), tzinfo=timezone.utc)
        if off_h == off_m == "00":  # most tweets' times: in UTC already, their text is their own digits
            return f"{year}-{number:02d}-{day}T{hour}:{minute}:{second}Z", moment
        offset = timedelta(hours=int(off_h), minutes=int(off_m))
        moment = moment - offset if sign == "+" else moment + offset
    except (KeyError, ValueError, OverflowError):
        return value.strip(), None
    return timeutil.iso_utc(moment), moment
