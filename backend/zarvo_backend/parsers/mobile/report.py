"""Streaming reader of a phone extraction's "report.xml".

The report can be tens of gigabytes, so it is read with lxml's `iterparse`
and every top-level model, metadata section and tagged file is handed on and
cleared as soon as it ends: no more than one of them is held at a time.

The report comes from outside and is parsed safely: entities are never
expanded (a declared entity stays a reference, so no chain of entities can
grow), no DTD is loaded and nothing is fetched from the network or the disk.
The report is read in the encoding its byte-order mark or XML declaration
names (UTF-8 when neither does) and handed to the parser as UTF-8. Bytes that
are no character of that encoding, and characters that XML does not allow
(control characters, written as they are or as character references), are
replaced with U+FFFD before the parser sees them, so one stray byte never
fails the whole report.
"""

from __future__ import annotations

import codecs
import re
from dataclasses import dataclass, field
from typing import Any, BinaryIO, Iterator

from lxml import etree

from ...readers.text import UNDEFINED_AS_LATIN_1, declared_codec, encoding, marked

REPLACEMENT = "\ufffd"

# Characters XML 1.0 does not allow (control characters and the two
# non-characters), written as they are ...
_BAD_CHARACTERS = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")
# ... which in UTF-8 are these bytes, or these three-byte sequences, and nothing else.
_BAD_BYTES = bytes([*range(0x09), 0x0B, 0x0C, *range(0x0E, 0x20)])
_BAD_SEQUENCES = (b"\xef\xbf\xbe", b"\xef\xbf\xbf")
# ... and as decimal or hexadecimal character references.
_BAD_REFERENCE = re.compile(r"&#(?:0*(?:[0-8]|1[124-9]|2[0-9]|3[01])|[xX]0*(?:[0-8bBcCeEfF]|1[0-9a-fA-F]));")
# The longest a character reference of those can be, to hold back a chunk's tail.
_LONGEST_REFERENCE = 16
_DECLARED = re.compile(rb"""^\s*<\?xml[^>]*?encoding\s*=\s*["']([A-Za-z0-9._:-]+)["']""")
_DECLARATION = re.compile(r"""^(\s*<\?xml[^>]*?encoding\s*=\s*)["'][^"']*["']""")
_HEAD = 4096


def encoding_of(head: bytes) -> str:
    """The codec a report is written in: its byte-order mark's, else the one its
    XML declaration names, else UTF-8."""
    if head.startswith((codecs.BOM_UTF32_LE, codecs.BOM_UTF32_BE)):  # before UTF-16's, which it starts with
        return "utf-32"
    if marked(head):
        return encoding(head)[0]
    if head.startswith(b"<\x00?\x00"):
        return "utf-16-le"
    if head.startswith(b"\x00<\x00?"):
        return "utf-16-be"
    match = _DECLARED.match(head)
    name = match.group(1).decode("ascii") if match else "utf-8"
    try:
        # A report that names Latin-1 or ASCII is read as Windows-1252, which is what it holds.
        return declared_codec(name)[0]
    except LookupError:
        raise ValueError(f"it names an encoding this reader does not know ({name})") from None


class CleanStream:
    """A report stream as UTF-8, whatever it was written in, with bytes that
    are no character of its encoding and the characters XML does not allow
    replaced; its XML declaration names UTF-8."""

    def __init__(self, stream: BinaryIO):
        self._stream = stream
        self._held = ""
        self._decoder = None
        self._ended = False

    def _start(self) -> str:
        head = b""
        while len(head) < _HEAD:
            chunk = self._stream.read(_HEAD - len(head))
            if not chunk:
                break
            head += chunk
        codec = encoding_of(head)
        self._decoder = codecs.getincrementaldecoder(codec)(UNDEFINED_AS_LATIN_1 if codec == "cp1252" else "replace")
        return _DECLARATION.sub(r'\1"UTF-8"', self._decoder.decode(head, final=not head), count=1)

    def read(self, size: int = -1) -> bytes:
        if self._ended:
            return b""
        if self._decoder is None:
            text = self._start()
        else:
            data = self._stream.read(size if size and size > 0 else 1 << 20)
            text = self._decoder.decode(data, final=not data)
            if not data:
                self._ended = True
        text = self._held + text
        self._held = ""
        # A reference cut by the chunk's end waits for the next chunk.
        amp = text.rfind("&", max(0, len(text) - _LONGEST_REFERENCE))
        if amp >= 0 and ";" not in text[amp:] and not self._ended:
            text, self._held = text[:amp], text[amp:]
        if not text and not self._ended:
            return self.read(size)
        return _allowed(text)


def _allowed(text: str) -> bytes:
    """The text as UTF-8 with the characters XML does not allow replaced. Its
    bytes tell whether it holds any (which the patterns would take longer to
    say), and a reference begins with "&#"."""
    data = text.encode("utf-8")
    if len(data.translate(None, _BAD_BYTES)) != len(data) or any(bad in data for bad in _BAD_SEQUENCES):
        text = _BAD_CHARACTERS.sub(REPLACEMENT, text)
        data = text.encode("utf-8")
    if "&#" in text:
        data = _BAD_REFERENCE.sub(REPLACEMENT, text).encode("utf-8")
    return data


def local(tag: Any) -> str:
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


class _LocalNames(dict):
    """Element names without their namespace, each worked out once."""

    def __missing__(self, tag: Any) -> str:
        self[tag] = name = local(tag)
        return name


@dataclass
class Model:
    """One decoded model: its attributes and its fields by name. A field's
    value is text; a multiField's a list of texts; a modelField's a Model (or
    None); a multiModelField's a list of Models."""

    kind: str
    id: str = ""
    deleted_state: str = ""
    decoding_confidence: str = ""
    source_index: str = ""
    fields: dict[str, Any] = field(default_factory=dict)
    # The ids of the tagged files the report points the model to ("jumptargets").
    file_targets: list[str] = field(default_factory=list)

    def text(self, *names: str) -> str:
        for name in names:
            value = self.fields.get(name)
            if isinstance(value, str) and value.strip():
                return value.strip()
        return ""

    def models(self, name: str) -> list["Model"]:
        value = self.fields.get(name)
        if isinstance(value, Model):
            return [value]
        return [item for item in value if isinstance(item, Model)] if isinstance(value, list) else []


def text_of(element) -> str:
    """An element's whole text; an entity reference in it stays as written."""
    return "".join(element.itertext()) if len(element) else element.text or ""


class Tags:
    """The report's element names in its own namespace (taken from its root)."""

    def __init__(self, namespace: str):
        prefix = f"{{{namespace}}}" if namespace else ""
        self.value = prefix + "value"
        self.field = prefix + "field"
        self.multi_field = prefix + "multiField"
        self.model_field = prefix + "modelField"
        self.multi_model_field = prefix + "multiModelField"
        self.model = prefix + "model"
        self.jump_targets = prefix + "jumptargets"


def model_of(element, tags: Tags) -> Model:
    get = element.get
    fields: dict[str, Any] = {}
    model = Model(
        get("type", ""),
        get("id", ""),
        get("deleted_state", ""),
        get("decoding_confidence", ""),
        get("source_index", ""),
        fields,
        [],
    )
    # A model's fields are nearly all plain fields: they are told apart first, their value read in place.
    field_tag, value_tag = tags.field, tags.value
    for child in element:
        tag = child.tag
        if tag == field_tag:
            name = child.get("name")
            if name:
                # Its value is nearly always its first child, taken without walking its children.
                value = child[0] if len(child) else None
                if value is not None and value.tag != value_tag:
                    value = next((item for item in child if item.tag == value_tag), None)
                fields[name] = "" if value is None else text_of(value)
            continue
        if tag == tags.jump_targets:
            model.file_targets += _targets(child, tags)
            continue
        name = child.get("name")
        if not name:
            continue
        if tag == tags.multi_field:
            fields[name] = [text_of(value) for value in child if value.tag == value_tag]
        elif tag == tags.model_field:
            inner = next((item for item in child if item.tag == tags.model), None)
            fields[name] = model_of(inner, tags) if inner is not None else None
        elif tag == tags.multi_model_field:
            fields[name] = [model_of(item, tags) for item in child if item.tag == tags.model]
    return model


def _targets(element, tags: Tags) -> list[str]:
    """The tagged files a model's jump targets name (a target marked as a model is another model)."""
    return [
        text_of(target).strip()
        for target in element
        if target.get("ismodel", "").lower() != "true" and text_of(target).strip()
    ]


@dataclass
class TaggedFile:
    id: str
    path: str
    size: str
    deleted: str
    details: dict[str, str]  # the file's metadata items by name (local path, hashes, ...)
    times: dict[str, str]  # its access times by name


def _file_of(element) -> TaggedFile:
    details: dict[str, str] = {}
    times: dict[str, str] = {}
    for child in element.iter():
        tag = local(child.tag)
        if tag == "item" and child.get("name"):
            details[child.get("name")] = text_of(child).strip()
        elif tag == "timestamp" and child.get("name"):
            times[child.get("name")] = text_of(child).strip()
    return TaggedFile(
        id=element.get("id", ""),
        path=element.get("path", ""),
        size=element.get("size", ""),
        deleted=element.get("deleted", ""),
        details=details,
        times=times,
    )


def _clear(element) -> None:
    element.clear()
    parent = element.getparent()
    if parent is not None:
        while element.getprevious() is not None:
            del parent[0]


def read_report(stream: BinaryIO, wanted=lambda kind: True) -> Iterator[tuple[str, Any]]:
    """The report's parts in order: ("namespace", text), ("metadata", (section,
    [(name, text)])), ("file", TaggedFile), ("model", Model) for each top-level
    model of a kind `wanted` accepts, and ("skipped", kind) for the others."""
    # Only the ends of the elements handed on come back as events; the parser
    # builds the rest of each one's tree without a Python call per element.
    parser_events = etree.iterparse(
        CleanStream(stream),
        events=("end",),
        tag=("{*}model", "{*}metadata", "{*}file"),
        resolve_entities=False,
        load_dtd=False,
        no_network=True,
        dtd_validation=False,
        remove_comments=True,
        remove_pis=True,
    )
    tags: Tags | None = None
    root = None
    names = _LocalNames()
    for _event, element in parser_events:
        if tags is None:
            root = element.getroottree().getroot()
            if local(root.tag) != "project":
                raise ValueError("its root element is not a project of an extraction report")
            namespace = root.tag[1:].split("}", 1)[0] if root.tag.startswith("{") else ""
            tags = Tags(namespace)
            yield "namespace", namespace
        parent = element.getparent()
        place = names[parent.tag] if parent is not None else ""
        tag = names[element.tag]
        if tag == "model":
            if place != "modelType":
                continue  # a model inside a model, read with the model that holds it
            kind = element.get("type", "")
            if wanted(kind):
                yield "model", model_of(element, tags)
            else:
                yield "skipped", kind
        elif tag == "metadata" and parent is root:
            yield (
                "metadata",
                (
                    element.get("section", ""),
                    [(item.get("name", ""), text_of(item).strip()) for item in element if local(item.tag) == "item"],
                ),
            )
        elif tag == "file" and place == "taggedFiles":
            yield "file", _file_of(element)
        else:
            continue
        _clear(element)
