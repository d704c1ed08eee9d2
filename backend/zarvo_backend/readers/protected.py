"""Password-protected PDFs, workbooks and OpenPGP files, which a parse treats
as it treats encrypted ZIP members: a password opens them, else they are
named as files that need one (or skipped, when the user chose to skip them)."""

from __future__ import annotations

import io
from typing import BinaryIO

from . import openpgp

PDF = "pdf"
WORKBOOK = "workbook"
GPG = "gpg"  # decrypted once into a private file (see readers.openpgp), not here
_OLE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
WORKBOOK_EXTENSIONS = {"xlsx", "xlsm", "xls"}


def protection(extension: str, stream: BinaryIO) -> str:
    """PDF, WORKBOOK or GPG when the file needs a password to be read, else ""."""
    if extension == openpgp.EXTENSION:
        return GPG if openpgp.looks_encrypted(stream.read(64)) else ""
    if extension == "pdf":
        from pypdf import PdfReader

        try:
            # Archive members cannot seek, which the PDF reader needs.
            return PDF if PdfReader(io.BytesIO(stream.read())).is_encrypted else ""
        except Exception:  # a PDF that cannot be read is not known to be protected
            return ""
    if extension in WORKBOOK_EXTENSIONS:
        head = stream.read(len(_OLE))
        if head != _OLE:
            return ""  # an XLSX in the clear is a ZIP; a protected one is an OLE file
        import msoffcrypto

        try:
            return WORKBOOK if msoffcrypto.OfficeFile(io.BytesIO(head + stream.read())).is_encrypted() else ""
        except Exception:
            return ""
    return ""


def opens(kind: str, stream: BinaryIO, password: bytes) -> bool:
    """Whether the password opens the protected file."""
    try:
        unlocked(kind, stream, password)
        return True
    except Exception:
        return False


def unlocked(kind: str, stream: BinaryIO, password: bytes) -> BinaryIO:
    """The protected file's readable form: a workbook decrypted into memory;
    a PDF as it is (its reader takes the password)."""
    data = stream.read()
    if kind == PDF:
        from pypdf import PdfReader

        if not PdfReader(io.BytesIO(data)).decrypt(password.decode("utf-8", "replace")):
            raise ValueError("wrong password")
        return io.BytesIO(data)
    import msoffcrypto

    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password.decode("utf-8", "replace"), verify_password=True)
    out = io.BytesIO()
    office.decrypt(out)
    out.seek(0)
    return out
