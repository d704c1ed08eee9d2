"""The text of a PDF, page by page, through pypdf."""

from __future__ import annotations

import io
from typing import BinaryIO, Iterator


class PdfPasswordError(Exception):
    """The PDF is protected and the password given does not open it."""


def pdf_pages(stream: BinaryIO, password: bytes | None = None) -> Iterator[str]:
    from pypdf import PdfReader
    if not getattr(stream, "seekable", lambda: False)():
        stream = io.BytesIO(stream.read())  # archive members cannot seek, which the reader needs
    reader = PdfReader(stream)
    if reader.is_encrypted:
        if password is None or not reader.decrypt(password):
            raise PdfPasswordError("the PDF is password-protected")
    for page in reader.pages:
        yield page.extract_text() or ""
