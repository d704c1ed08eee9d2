"""Command line of the back end, as the program runs it.

    backend_bridge.py PATH [PROVIDER] --prompt-mobile-categories --prompt-meta-media
        [--media-scope=all|messages] [--mobile-categories=A,B] [--force-reparse]
        [--skip-encrypted] [--zip-password=SECRET | --zip-password-from-env]
    backend_bridge.py --batch-columns [PATH ...]
    backend_bridge.py --batch-save-layout            (the layout in ZARVO_BATCH_LAYOUT)
    backend_bridge.py PATH --inspect-media-policy
    backend_bridge.py --tower-dump REQUEST  (a tower-dump action, see cellular/tower_dump)

PATH is a file, a folder, a ZIP, or "{archive}!{folder}" (a folder inside an
archive, as the result's unread folders name them). PROVIDER, when given,
forces that provider's parser on the whole input ("instagram", "facebook" and
"threads" name Meta's); "" detects. --force-reparse ignores the checkpoint an
interrupted parse of the same source left (see checkpoint.py).

Standard output carries progress lines and then one result line. Exit code 0:
the result line is the answer (a parse that finds nothing to read, or that
could not go on, answers {"ok": false, "error": ...}, the trace of a failure
on standard error); 2: the arguments are wrong (the reason on standard
error); 1: the back end itself failed outside a parse (the trace on standard
error).
"""

from __future__ import annotations

import os
import sys
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Any

from . import batch, frame
from .events import write_result
from .inputs import Inventory
from .parsers.registry import find_cellular_package
from .parsers.meta.detect import HEAD_BYTES, looks_like_meta_page
from .parsers.meta.parser import MEDIA_EXTENSIONS, PAGE_EXTENSIONS
from .readers.text import read_head


class UsageError(Exception):
    pass


@dataclass
class ParseOptions:
    path: str
    provider: str = ""
    media_scope: str = "all"
    mobile_categories: list[str] | None = None
    force_reparse: bool = False
    skip_encrypted: bool = False
    zip_password: str | None = field(default=None, repr=False)
    generated_at: str = field(default_factory=lambda: datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"))

    def digest_parts(self) -> list[str]:
        """The options a resumed parse must share with the one it resumes."""
        categories = "" if self.mobile_categories is None else ",".join(self.mobile_categories)
        return [self.provider.strip().lower(), self.media_scope, categories, str(self.skip_encrypted)]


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
            # The categories of a device extraction to read; empty means all.
            options.mobile_categories = [item for item in value.split(",") if item]
        elif name == "--force-reparse" and not has_value:
            options.force_reparse = True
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


def _meta_pages(inventory: Inventory) -> list:
    pages = []
    for entry in inventory.entries:
        if entry.extension in PAGE_EXTENSIONS:
            # Only whether the return is a Meta one is asked here; the parse
            # itself reports the pages that cannot be read.
            try:
                with entry.open() as stream:
                    if looks_like_meta_page(read_head(stream, HEAD_BYTES)):
                        pages.append(entry)
            except Exception:
                continue
    return pages


run_parse = frame.run_parse


def run_inspect(path: str) -> dict[str, Any]:
    """Whether the return's media need the user's choice before a parse: a Meta
    return that holds media files can be read with all of them or with the
    media of its messages only."""
    if not os.path.exists(path):
        return {
            "requires_media_choice": False,
            "provider": "",
            "media_files": 0,
            "error": f"The return {path} could not be found.",
        }
    inventory = Inventory(path, skip_encrypted=True)
    try:
        inventory.scan()
        is_meta = bool(_meta_pages(inventory))
        media = sum(1 for entry in inventory.entries if entry.extension in MEDIA_EXTENSIONS)
    finally:
        inventory.close()
    return {"requires_media_choice": is_meta and media > 0, "provider": "meta" if is_meta else "", "media_files": media}


def run_tower_dump(request_path: str) -> dict[str, Any]:
    """A tower-dump action of the cellular package, which ships beside the back end."""
    find_cellular_package()
    from cellular.tower_dump import run_request

    return run_request(request_path)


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
        if len(argv) == 2 and argv[0] == "--tower-dump":
            write_result(run_tower_dump(argv[1]))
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
