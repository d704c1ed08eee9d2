"""Command lines of the report exports, as the program runs them:

    backend_export_profile.py DOCUMENT OUTPUT
    backend_export_case_profiles.py DOCUMENT OUTPUT
    backend_export_email_smart_analysis.py DOCUMENT OUTPUT

DOCUMENT is the JSON file the program wrote from the front end's document:
for a profile {caseDetails, profile}, for a case {caseDetails, providers:
[{displayName, profiles}], exportFormat}, for the e-mail analysis the
analysis (email_report.py). OUTPUT ends in .pdf or .docx (any case); a case
export may also end in .zip, which packs one report per profile in the
format `exportFormat` ("pdf" or "word") names.

Standard output carries "export_progress" lines (with `phase` "reading",
"writing" or "packaging") and then one result line: {"ok": true, "output":
OUTPUT}, or {"ok": false, "error": REASON} when the arguments, the document
or the output cannot be used; the exit code is 0 either way, so the program
hands that answer to the front end. The file is written beside OUTPUT under
a temporary name and renamed over it once complete."""

from __future__ import annotations

import os
import sys
import tempfile
import traceback
import zipfile

from ..events import Progress, write_result
from .cli import WriteError, output_format, write_beside
from .description import DescriptionError, read_document
from .email_report import email_analysis_report
from .profile_report import case_profiles, profile_report, read_case_facts, report_file_stem

REPORT_FORMATS = {".pdf": "pdf", ".docx": "word"}
CASE_FORMATS = {".pdf": "pdf", ".docx": "word", ".zip": "zip"}
EXTENSIONS = {"pdf": ".pdf", "word": ".docx"}


def _writer(kind: str):
    # Each format's library is loaded only when that format is asked for.
    if kind == "pdf":
        from .report_pdf import write_reports_pdf

        return write_reports_pdf
    from .report_word import write_reports_word

    return write_reports_word


class _Export:
    def __init__(self, output: str, progress: Progress):
        self.output, self.progress = output, progress

    def write(self, kind: str, reports) -> None:
        def report(stage, current=0, total=0):
            self.progress.report(stage=stage, phase="writing", current_path=self.output, current=current, total=total)

        write_beside(self.output, lambda partial: _writer(kind)(reports, partial, report))


def _profile(document: dict, export: _Export) -> None:
    kind = output_format(export.output, REPORT_FORMATS)
    profile = document.get("profile")
    if not isinstance(profile, dict):
        raise DescriptionError('the profile document must hold the profile as an object under "profile"')
    export.write(kind, [profile_report(profile, read_case_facts(document))])


def _unique_names(stems: list[str], extension: str) -> list[str]:
    names, taken = [], set()
    for stem in stems:
        name, number = stem + extension, 1
        while name.casefold() in taken:
            number += 1
            name = f"{stem} ({number}){extension}"
        taken.add(name.casefold())
        names.append(name)
    return names


def _case(document: dict, export: _Export) -> None:
    kind = output_format(export.output, CASE_FORMATS)
    case = read_case_facts(document)
    profiles = case_profiles(document)
    if not profiles:
        raise DescriptionError("the case document holds no profile to export")
    if kind != "zip":
        export.write(kind, [profile_report(profile, case, label) for profile, label in profiles])
        return
    chosen = document.get("exportFormat")
    if chosen not in EXTENSIONS:
        raise DescriptionError('a ZIP of reports needs "exportFormat" "pdf" or "word"')
    names = _unique_names([report_file_stem(profile) for profile, _ in profiles], EXTENSIONS[chosen])
    total = len(profiles)
    with tempfile.TemporaryDirectory(prefix="zarvodesk-case-reports-") as folder:
        for number, ((profile, label), name) in enumerate(zip(profiles, names)):
            export.progress.report(
                stage="Writing profile reports", phase="writing", current_path=name, current=number, total=total
            )
            try:
                _writer(chosen)(
                    [profile_report(profile, case, label)], os.path.join(folder, name), lambda *counts: None
                )
            except OSError as error:
                raise WriteError(f"cannot write the report {name}: {error.strerror}") from None

        def pack(partial: str) -> None:
            with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED) as archive:
                for number, name in enumerate(names):
                    export.progress.report(
                        stage="Packaging ZIP archive", phase="packaging", current_path=name, current=number, total=total
                    )
                    archive.write(os.path.join(folder, name), name)
            export.progress.report(
                stage="Packaging ZIP archive", phase="packaging", current_path=export.output, current=total, total=total
            )

        write_beside(export.output, pack)


def _email_analysis(document: dict, export: _Export) -> None:
    kind = output_format(export.output, REPORT_FORMATS)
    export.write(kind, [email_analysis_report(document)])


def _sentence(text: str) -> str:
    return text[:1].upper() + text[1:]


def _run(argv: list[str], what: str, export_with) -> int:
    sys.stdout.reconfigure(encoding="utf-8", errors="replace")
    progress = Progress(event="export_progress")
    try:
        if len(argv) != 2:
            raise DescriptionError("expected the document file and the output path")
        document_path, output = argv
        progress.report(stage=f"Reading the {what}", phase="reading", current_path=output)
        export_with(read_document(document_path, what), _Export(output, progress))
    except (DescriptionError, WriteError) as error:
        write_result({"ok": False, "error": _sentence(str(error))})
        return 0
    except Exception as error:  # noqa: BLE001 - the front end gets an answer, the details go to the log
        traceback.print_exc(file=sys.stderr)
        write_result({"ok": False, "error": f"The report could not be written: {error}"})
        return 0
    write_result({"ok": True, "output": output})
    return 0


def main_profile(argv: list[str]) -> int:
    return _run(argv, "profile document", _profile)


def main_case(argv: list[str]) -> int:
    return _run(argv, "case document", _case)


def main_email_analysis(argv: list[str]) -> int:
    return _run(argv, "analysis document", _email_analysis)
