"""Text files of a return as every reader takes them. A byte-order mark
decides the encoding (UTF-8, UTF-16 LE or BE) and is never part of the text;
without one the text is UTF-8, and a byte that is not is read as Windows-1252
(the five bytes that code page leaves undefined keep their Latin-1 code
points), so decoding never fails. Lines may end in LF, CRLF or CR alone."""

from __future__ import annotations

import codecs
import io
import json
from typing import Any, BinaryIO, TextIO

# Errors handlers: _WINDOWS_1252 reads bytes that are not UTF-8 as Windows-1252;
# UNDEFINED_AS_LATIN_1 gives the bytes Windows-1252 leaves undefined their Latin-1 code points.
_WINDOWS_1252 = "zarvo-cp1252"
UNDEFINED_AS_LATIN_1 = "zarvo-undefined-latin-1"
# Character sets that files naming them hold Windows-1252 text in.
_READ_AS_WINDOWS_1252 = {"ascii", "iso8859-1", "cp1252"}


def _undefined_as_latin_1(error: UnicodeError) -> tuple[str, int]:
    if not isinstance(error, UnicodeDecodeError):
        raise error
    return error.object[error.start : error.end].decode("latin-1"), error.end


def _as_windows_1252(error: UnicodeError) -> tuple[str, int]:
    if not isinstance(error, UnicodeDecodeError):
        raise error
    return error.object[error.start : error.end].decode("cp1252", UNDEFINED_AS_LATIN_1), error.end


codecs.register_error(UNDEFINED_AS_LATIN_1, _undefined_as_latin_1)
codecs.register_error(_WINDOWS_1252, _as_windows_1252)

_MARKS = ((codecs.BOM_UTF8, "utf-8-sig"), (codecs.BOM_UTF16_LE, "utf-16"), (codecs.BOM_UTF16_BE, "utf-16"))


def encoding(head: bytes) -> tuple[str, str]:
    """(codec, errors handler) of a text that starts with `head`."""
    for mark, codec in _MARKS:
        if head.startswith(mark):
            return codec, ("replace" if codec == "utf-16" else _WINDOWS_1252)
    return "utf-8", _WINDOWS_1252


def decode(data: bytes) -> str:
    """The text of a whole file's bytes, its line ends as written."""
    codec, errors = encoding(data[:3])
    return data.decode(codec, errors)


def declared_codec(label: str) -> tuple[str, str]:
    """(codec, errors handler) of a character set a file or message names:
    Latin-1 and ASCII are read as Windows-1252, which is what the files that
    name them hold, and UTF-8 as text without a mark is; a name no codec has
    raises LookupError."""
    name = codecs.lookup(label).name
    if name in _READ_AS_WINDOWS_1252:
        return "cp1252", UNDEFINED_AS_LATIN_1
    return name, (_WINDOWS_1252 if name == "utf-8" else "replace")


def marked(head: bytes) -> bool:
    """Whether the bytes open with a byte-order mark."""
    return head.startswith(tuple(mark for mark, _codec in _MARKS))


def utf8_head(head: bytes) -> bytes:
    """The first bytes of a file, as the code that tells files by their
    first bytes looks at them: a text file with a byte-order mark as UTF-8
    without it (a character the end cuts is left out), any other as it is."""
    if not marked(head):
        return head
    codec, errors = encoding(head)
    return codecs.getincrementaldecoder(codec)(errors).decode(head).encode("utf-8", "surrogatepass")


def read_head(stream: BinaryIO, size: int) -> bytes:
    """The first `size` bytes of a stream, as `utf8_head` gives them."""
    return utf8_head(stream.read(size))


def lf(text: str) -> str:
    """The text with every line end (CRLF, or CR alone) as "\\n"."""
    return text.replace("\r\n", "\n").replace("\r", "\n")


def split_lines(data: bytes) -> list[str]:
    """The lines of a whole file's bytes, whatever their line ends."""
    return decode(data).splitlines()


class _Peeked(io.RawIOBase):
    """A binary stream with its first bytes read already."""

    def __init__(self, head: bytes, rest: BinaryIO):
        self._head = head
        self._rest = rest

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        if self._head:
            size = min(len(buffer), len(self._head))
            buffer[:size] = self._head[:size]
            self._head = self._head[size:]
            return size
        data = self._rest.read(len(buffer))
        buffer[: len(data)] = data
        return len(data)


def open_text(stream: BinaryIO, *, newline: str | None = None, head: bytes = b"") -> TextIO:
    """The stream as text (see the module's text), streamed. With the default
    `newline`, every line end reads as "\\n"; with "" (what the csv module
    needs), line ends are kept as written and lines split at each of them.
    `head` is bytes read from the stream already."""
    head += stream.read(max(0, 4 - len(head)))
    codec, errors = encoding(head)
    return io.TextIOWrapper(io.BufferedReader(_Peeked(head, stream)), encoding=codec, errors=errors, newline=newline)


class _Utf8(io.RawIOBase):
    """UTF-8 bytes of a stream in another encoding, transcoded as read."""

    def __init__(self, text: TextIO):
        self._text = text
        self._pending = b""

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        while not self._pending:
            chunk = self._text.read(max(1, len(buffer) // 2))
            if not chunk:
                return 0
            self._pending = chunk.encode("utf-8", "surrogatepass")
        size = min(len(buffer), len(self._pending))
        buffer[:size] = self._pending[:size]
        self._pending = self._pending[size:]
        return size


class _Prefixed:
    """A stream's bytes with the first ones, read already, given back first:
    reads pass straight through once those are given."""

    def __init__(self, head: bytes, rest: BinaryIO):
        self._head = head
        self._rest = rest

    def read(self, size: int = -1) -> bytes:
        if not self._head:
            return self._rest.read(size)
        if size is None or size < 0:
            data, self._head = self._head + self._rest.read(), b""
        else:
            data, self._head = self._head[:size], self._head[size:]
        return data


def utf8_bytes(stream: BinaryIO) -> BinaryIO:
    """The stream as UTF-8 bytes without a byte-order mark, for a parser that
    streams bytes (JSON, mail): a UTF-16 file is transcoded as it is read,
    any other passed on as it is."""
    head = stream.read(3)
    if head.startswith(codecs.BOM_UTF8):
        return stream
    if head.startswith((codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE)):
        return io.BufferedReader(_Utf8(open_text(stream, newline="", head=head)))
    return _Prefixed(head, stream)  # type: ignore[return-value]


def load_json(stream: BinaryIO) -> Any:
    """A whole JSON document of the stream."""
    return json.loads(decode(stream.read()))
