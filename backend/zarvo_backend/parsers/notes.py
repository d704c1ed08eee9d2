"""The lines of a letter, a note or a printed report (plain text, PDF or Word),
and the "Label: value" lines among them."""

from __future__ import annotations

import re

from ..readers.pdftext import pdf_pages
from ..readers.text import split_lines

NOTE_EXTENSIONS = frozenset({"txt", "pdf", "docx"})
_LABELLED = re.compile(r"^\s*([^:]{2,60}?)\s*:\s*(.*?)\s*$")
_CLOCK = re.compile(r"^\d{1,2}$")


def text_pages(entry, first_only: bool = False) -> list[list[str]]:
    """The filled lines of each page (a text or Word file is one page), or of
    the first page only."""
    with entry.open() as stream:
        if entry.extension == "pdf":
            pages = []
            for page in pdf_pages(stream, entry.password):
                pages.append([line.strip() for line in page.splitlines() if line.strip()])
                if first_only:
                    break
            return pages
        if entry.extension == "docx":
            import docx

            document = docx.Document(stream)
            lines = [line for paragraph in document.paragraphs for line in paragraph.text.splitlines()]
        else:
            lines = split_lines(stream.read())
    return [[line.strip() for line in lines if line.strip()]]


def labelled(line: str) -> tuple[str, str] | None:
    """(label, value) of a "Label: value" line; None for any other (a time
    such as "10:00" is no label)."""
    match = _LABELLED.match(line)
    if not match or _CLOCK.match(match.group(1)):
        return None
    return match.group(1).strip(), match.group(2).strip()
