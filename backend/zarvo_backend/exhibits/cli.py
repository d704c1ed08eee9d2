"""Command line of the conversation export, as the program runs it.

    backend_export_conversation_messages.py DESCRIPTION OUTPUT

DESCRIPTION is the JSON file the program wrote; OUTPUT ends in .pdf, .docx or
.xlsx (any case) and chooses the format. The document is written beside OUTPUT
under a temporary name and renamed over it once complete, so OUTPUT never
holds half a document. Standard output carries "export_progress" lines and
then one result line, {"ok": true, "output": OUTPUT, ...}. Exit code 0: the
file is written; 2: the arguments or the description cannot be used (the
reason on standard error); 1: the document could not be written (the reason
on standard error).
"""

from __future__ import annotations

import os
import sys
import tempfile

from ..events import Progress, write_result
from .description import DescriptionError, Exhibit, read_description

FORMATS = {".pdf": "pdf", ".docx": "word", ".xlsx": "excel"}


class WriteError(Exception):
    pass


def output_format(path: str, formats: dict[str, str] = FORMATS) -> str:
    """The format that the path's extension (any case) names among `formats`."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in formats:
        names = list(formats)
        allowed = ", ".join(names[:-1]) + " or " + names[-1] if len(names) > 1 else names[0]
        raise DescriptionError(f"cannot write {extension or 'extension-less'} files; the output must end in {allowed}")
    return formats[extension]


def _writer(kind: str):
    # Each format's library is loaded only when that format is asked for.
    if kind == "pdf":
        from .pdf import write_pdf

        return write_pdf
    if kind == "word":
        from .word import write_word

        return write_word
    from .excel import write_excel

    return write_excel


def _default_mode() -> int:
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def write_beside(output: str, write) -> None:
    """Calls write(partial) on a new file beside `output` and renames it over
    `output` once write returns; on any failure the partial file goes and
    `output` is left as it was."""
    folder = os.path.dirname(os.path.abspath(output))
    try:
        handle, partial = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(output) + ".", suffix=".part")
    except OSError as error:
        raise WriteError(f"cannot write in {folder}: {error.strerror}") from None
    os.close(handle)
    try:
        write(partial)
        os.chmod(partial, _default_mode())
        os.replace(partial, output)
    except OSError as error:
        raise WriteError(f"cannot write {output}: {error.strerror}") from None
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def write_exhibit(exhibit: Exhibit, kind: str, output: str, progress: Progress) -> None:
    write_beside(
        output,
        lambda partial: _writer(kind)(
            exhibit,
            partial,
            lambda stage, current=0, total=0: progress.report(
                stage=stage, current_path=output, current=current, total=total
            ),
        ),
    )


def main(argv: list[str]) -> int:
    sys.stdout.reconfigure(encoding="utf-8", errors="replace")
    progress = Progress(event="export_progress")
    try:
        if len(argv) != 2:
            raise DescriptionError("expected the description file and the output path")
        description_path, output = argv
        kind = output_format(output)
        progress.report(stage="Reading the export description", current_path=output)
        exhibit = read_description(description_path)
    except DescriptionError as error:
        sys.stderr.write(f"backend_export_conversation_messages: {error}\n")
        return 2
    try:
        write_exhibit(exhibit, kind, output, progress)
    except WriteError as error:
        sys.stderr.write(f"backend_export_conversation_messages: {error}\n")
        return 1
    progress.report(stage="Done", current_path=output, current=1, total=1)
    write_result({"ok": True, "output": output, "format": kind, "messages": len(exhibit.messages)})
    return 0
