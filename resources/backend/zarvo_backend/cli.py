"""Command line of the back end, as the program runs it.

    backend_bridge.py PATH [PROVIDER] --prompt-mobile-categories --prompt-meta-media
        [--media-scope=all|messages] [--mobile-categories=A,B] [--force-reparse]
        [--skip-encrypted] [--zip-password=SECRET | --zip-password-from-env]
    backend_bridge.py --batch-columns [PATH ...]
    backend_bridge.py --batch-save-layout            (the layout in ZARVO_BATCH_LAYOUT)
    backend_bridge.py PATH --inspect-media-policy

Standard output carries progress lines and then one result line. Exit code 0:
the result line is the answer (a parse that finds nothing to read answers
{"ok": false, "error": ...}); 2: the arguments are wrong (the reason on
standard error); 1: the back end itself failed (the trace on standard error).
"""

from __future__ import annotations

import os
import sys
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Any

from . import batch, stores
from .events import Progress, utf8_line, write_result
from .inputs import Inventory, PasswordNeeded, Unread
from .meta import MetaReturnParser
from .meta.parser import MEDIA_EXTENSIONS, PAGE_EXTENSIONS
from .meta.detect import HEAD_BYTES, looks_like_meta_page

META_PROVIDERS = {"meta", "instagram", "facebook", "whatsapp", "threads"}


class UsageError(Exception):
    pass


@dataclass
class ParseOptions:
    path: str
    provider: str = ""
    media_scope: str = "all"
    skip_encrypted: bool = False
    zip_password: str | None = field(default=None, repr=False)


def parse_options(argv: list[str]) -> ParseOptions:
    if not argv:
        raise UsageError("no return path given")
    options = ParseOptions(path=argv[0])
    for argument in argv[1:]:
        name, has_value, value = argument.partition("=")
        if not argument.startswith("--"):
            if options.provider:
                raise UsageError("more than one provider given")
            options.provider = argument
        elif name in ("--prompt-mobile-categories", "--prompt-meta-media") and not has_value:
            # The program always offers both prompts; the choices arrive as the
            # options below, and a missing choice means every category and all media.
            continue
        elif name == "--media-scope" and has_value:
            if value not in ("all", "messages"):
                raise UsageError(f"unknown media scope {value!r}")
            options.media_scope = value
        elif name == "--mobile-categories" and has_value:
            # Categories of a device extraction; the returns read here have none.
            continue
        elif name == "--force-reparse" and not has_value:
            # Every parse reads the return afresh (nothing is resumed from an
            # earlier run), so a forced one is no different.
            continue
        elif name == "--skip-encrypted" and not has_value:
            options.skip_encrypted = True
        elif name == "--zip-password" and has_value:
            options.zip_password = value
        elif name == "--zip-password-from-env" and not has_value:
            # The program hands the password over in the environment, which
            # other users cannot read the way they can read arguments.
            options.zip_password = os.environ.get("ZARVO_ZIP_PASSWORD") or None
        else:
            raise UsageError(f"unknown argument {name}")
    return options


def _now() -> str:
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _meta_pages(inventory: Inventory) -> list:
    pages = []
    for entry in inventory.entries:
        if entry.extension in PAGE_EXTENSIONS:
            # Only whether the return is a Meta one is asked here; the parse
            # itself reports the pages that cannot be read.
            try:
                with entry.open() as stream:
                    if looks_like_meta_page(stream.read(HEAD_BYTES)):
                        pages.append(entry)
            except Exception:
                continue
    return pages


def run_parse(options: ParseOptions) -> dict[str, Any]:
    progress = Progress()
    base: dict[str, Any] = {"input": utf8_line(options.path), "generated_at": _now(), "profiles": [], "warnings": [],
                            "parsed_inputs": [], "unread_files": [], "unread_providers": [],
                            "requires_password": False, "password_required": False,
                            "password_required_provider": "", "password_required_files": []}
    if options.provider and options.provider.lower() not in META_PROVIDERS:
        return {**base, "ok": False, "error": f"Zarvo cannot read {options.provider} returns yet."}
    if not os.path.exists(options.path):
        return {**base, "ok": False, "error": f"The return {options.path} could not be found."}
    password = options.zip_password.encode("utf-8") if options.zip_password else None
    inventory = Inventory(options.path, password=password, skip_encrypted=options.skip_encrypted)
    try:
        progress.report(stage="Listing the return's files", current_path=options.path)
        try:
            inventory.scan()
        except PasswordNeeded as needed:
            provider = "meta" if _meta_pages(inventory) else ""
            error = ("The password given does not open the protected files of this return."
                     if needed.wrong_password else
                     "This return holds password-protected files. Enter its password, or choose to skip "
                     "encrypted files.")
            return {**base, "ok": False, "error": error, "requires_password": True, "password_required": True,
                    "password_required_provider": provider, "password_required_files": needed.files,
                    "detected_provider": provider, "warnings": inventory.warnings}
        parser = MetaReturnParser(inventory, stores.default_store_root(), progress, options.media_scope)
        profiles = parser.run()
        unopened = next((item for item in inventory.unread if item.path == base["input"]), None)
        for entry, reason in parser.unread_entries():
            inventory.unread.append(Unread(entry.display, reason))
        # A return of WhatsApp records alone is a WhatsApp return; Meta's
        # other services, or a mixture, make a Meta one.
        providers = {profile["provider"] for profile in profiles}
        detected = providers.pop() if len(providers) == 1 else ("meta" if providers else "")
        result = {
            **base,
            "ok": bool(profiles),
            "profiles": profiles,
            "detected_provider": detected,
            "provider": detected,
            "warnings": inventory.warnings,
            "parsed_inputs": parser.parsed_inputs,
            "unread_files": [item.as_json() for item in inventory.unread],
            "password_required_files": [],
        }
        if inventory.skipped_encrypted:
            result["skipped_encrypted_files"] = inventory.skipped_encrypted
        if not profiles:
            # A return that could not be opened at all says why, rather than
            # that it held nothing.
            result["error"] = (f"The return {unopened.path} could not be read: {unopened.reason}." if unopened else
                               "No parseable account data was found.")
        progress.report(stage="Done", current_path=options.path, provider=result["provider"], current=1, total=1)
        return result
    finally:
        inventory.close()


def run_inspect(path: str) -> dict[str, Any]:
    """Whether the return's media need the user's choice before a parse: a Meta
    return that holds media files can be read with all of them or with the
    media of its messages only."""
    if not os.path.exists(path):
        return {"requires_media_choice": False, "provider": "", "media_files": 0,
                "error": f"The return {path} could not be found."}
    inventory = Inventory(path, skip_encrypted=True)
    try:
        inventory.scan()
        is_meta = bool(_meta_pages(inventory))
        media = sum(1 for entry in inventory.entries if entry.extension in MEDIA_EXTENSIONS)
    finally:
        inventory.close()
    return {"requires_media_choice": is_meta and media > 0, "provider": "meta" if is_meta else "",
            "media_files": media}


def main(argv: list[str]) -> int:
    # The program reads standard output as UTF-8 lines, whatever the locale.
    sys.stdout.reconfigure(encoding="utf-8", errors="replace")
    try:
        if argv and argv[0] == "--batch-columns":
            write_result(batch.batch_columns(argv[1:]))
            return 0
        if argv == ["--batch-save-layout"]:
            write_result(batch.save_layout(os.environ.get("ZARVO_BATCH_LAYOUT", "")))
            return 0
        if len(argv) == 2 and argv[1] == "--inspect-media-policy":
            write_result(run_inspect(argv[0]))
            return 0
        options = parse_options(argv)
    except UsageError as error:
        sys.stderr.write(f"backend_bridge: {error}\n")
        return 2
    write_result(run_parse(options))
    return 0
