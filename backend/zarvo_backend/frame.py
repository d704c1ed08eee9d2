"""One parse of a file, folder or ZIP that may hold returns of several providers.

The input is listed once; each file goes to the one parser that claims it
(`providers`), and a parser's files are split into units, one per return it
found. A ZIP is one return, and so is a folder holding the parser's files at
its top: that is a production unpacked, whose subfolders and archives are its
parts as they are in its ZIP. A folder holding the parser's files only further
down holds one return per top-level folder or archive.
Units run one after another and each finished one is kept in the parse's
checkpoint (`checkpoint`), so that a parse cut short resumes where it was.
What no parser read comes back as unread folders.
"""

from __future__ import annotations

import hashlib
import os
import posixpath
import sqlite3
import sys
import traceback
from pathlib import Path
from typing import Any

from . import stores
from .checkpoint import Checkpoint, source_digest
from .events import Progress, utf8_line
from .failure import failure_sentence
from .inputs import Entry, Inventory, PasswordNeeded, Unread, error_text, split_archive_target
from .parsers import PROVIDER_TABLE, ParseContext, ProviderParser, Unit, provider_key
from .parsers.registry import registry
from .readers import text

HEAD_BYTES = 262144
BINARY_HEAD_BYTES = 4096
NO_PARSER = "no parser reads this file"
UNREAD_SAMPLE = 5
NOTHING_FOUND = "No parseable account data was found."
# The kind of a file with no extension, by its first bytes.
SIGNATURES = ((b"%PDF", "PDF"), (b"\xff\xd8\xff", "JPEG"), (b"\x89PNG", "PNG"), (b"GIF8", "GIF"))
# Extensions that name one kind under two names.
KIND_NAMES = {"jpg": "JPEG", "jpe": "JPEG", "tif": "TIFF", "htm": "HTML"}
OTHER_KIND = "other"


def _top_level_of(entry: Entry, root: str) -> str:
    """The top-level folder or archive of the input folder that holds a file;
    the folder itself for a file lying loose in it."""
    if entry.local_path:
        parts = os.path.relpath(entry.local_path, root).split(os.sep)
        return root if len(parts) == 1 else os.path.join(root, parts[0])
    return os.path.join(root, os.path.relpath(entry.disk_file, root).split(os.sep)[0])


def _companions(parser: ProviderParser, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
    """The files a parser takes beside those it claimed; none when its test of
    them fails (they come back unread, and its own files are still read)."""
    try:
        return parser.companions(claimed, others)
    except Exception:  # a fault of the files beside costs those files only
        return []


def _whole_input_parsers(
    inventory: Inventory, parsers: list[ProviderParser], claims: dict[int, ProviderParser], root: str
) -> set[str]:
    """The parsers for which the input folder is one return: those that say so
    of their productions, and those with files lying loose at its top, claimed
    or taken beside the ones they claimed (an account file beside the folder of
    messages, say)."""
    loose = [entry for entry in inventory.entries if _top_level_of(entry, root) == root]
    whole = {parser.key for parser in parsers if parser.input_is_one_return}
    whole |= {claims[id(entry)].key for entry in loose if id(entry) in claims}
    unclaimed = [entry for entry in loose if id(entry) not in claims]
    for parser in parsers:
        claimed = [entry for entry in inventory.entries if claims.get(id(entry)) is parser]
        if claimed and parser.key not in whole and _companions(parser, claimed, unclaimed):
            whole.add(parser.key)
    return whole


def _folder_of(path: str) -> str:
    if "!" in path:
        chain, _, member = path.rpartition("!")
        folder = posixpath.dirname(member.rstrip("/"))
        return f"{chain}!{folder}" if folder else chain
    return os.path.dirname(path)


def _name_of(target: str) -> str:
    last = target.rpartition("!")[2] if "!" in target else target
    return posixpath.basename(last.replace(os.sep, "/").rstrip("/")) or target


def unread_groups(items: list[Unread], parsers: list[ProviderParser], root: str) -> list[dict[str, Any]]:
    """One group per folder (an archive that could not be opened, or an input
    that could not be, is one of its own), with the provider whose file names
    its files have, or else the archives that hold them (innermost first).
    A file whose copy was read in its place is no unread file."""
    groups: dict[str, dict[str, Any]] = {}
    for item in items:
        if item.copy_read:
            continue
        target = item.path if item.archive or item.path == root else _folder_of(item.path)
        group = groups.setdefault(
            target, {"target": target, "name": _name_of(target), "count": 0, "files": [], "looks_like": None}
        )
        group["count"] += 1
        if len(group["files"]) < UNREAD_SAMPLE:
            group["files"].append(item.path)
        if group["looks_like"] is None and not item.archive:
            *archives, member = item.path.split("!")
            names = [posixpath.basename(member.replace("\\", "/")), *map(_name_of, reversed(archives))]
            group["looks_like"] = next((p.key for name in names for p in parsers if p.names_match(name)), None)
    return list(groups.values())


def read_through_copies(items: list[Unread]) -> list[dict[str, str]]:
    """The files read through a copy of them, each with what was read in its place."""
    return [{"path": item.path, "reason": item.reason} for item in items if item.copy_read]


def _looks_binary(head: bytes) -> bool:
    return b"\0" in head or head.startswith((b"\xff\xd8\xff", b"\x89PNG", b"GIF8", b"RIFF", b"PK\x03\x04"))


def _heads(entries: list[Entry], inventory: Inventory) -> dict[int, bytes]:
    """The first bytes of each file that parsers look at: a text file's first
    256 KiB (records pages may open with long style blocks) as UTF-8 (see
    `text.utf8_head`), a binary file's first 4 KiB, which name its format."""
    heads: dict[int, bytes] = {}
    for entry in entries:
        try:
            with entry.open() as stream:
                head = stream.read(BINARY_HEAD_BYTES)
                if text.marked(head) or not _looks_binary(head):
                    head += stream.read(HEAD_BYTES - len(head))
                heads[id(entry)] = text.utf8_head(head)
        except Exception as error:  # a file that cannot be opened is that file's reason
            inventory.mark_unread(entry, f"cannot be read: {error_text(error)}")
    return heads


def _claiming(entry: Entry, head: bytes, parsers: list[ProviderParser], inventory: Inventory) -> list[ProviderParser]:
    """The parsers that claim a file. A parser that cannot tell (its test of
    the file fails) does not claim it; a file no parser can tell is unread
    with the reason, as a file that fails its reading is."""
    claiming: list[ProviderParser] = []
    failure: Exception | None = None
    for parser in parsers:
        try:
            if parser.claims(entry, head):
                claiming.append(parser)
        except Exception as error:  # one file that cannot be told costs that file only
            failure = failure or error
    if failure is not None and not claiming:
        inventory.mark_unread(entry, f"cannot be read: {error_text(failure)}")
    return claiming


def assign(
    inventory: Inventory, parsers: list[ProviderParser], forced: ProviderParser | None, root: str
) -> tuple[list[Unit], list[Entry]]:
    """The units of the parse, and the files no parser claimed."""
    root_is_folder = os.path.isdir(root)
    claims: dict[int, ProviderParser] = {}
    if forced is not None:
        for entry in inventory.entries:
            if forced.takes_when_forced(entry):
                claims[id(entry)] = forced
    else:
        heads = _heads(inventory.entries, inventory)
        for entry in inventory.entries:
            head = heads.get(id(entry))
            if head is None:
                continue
            claiming = _claiming(entry, head, parsers, inventory)
            if len(claiming) > 1:
                claiming = [p for p in claiming if p.names_match(entry.base_name)] or claiming
            if claiming:
                claims[id(entry)] = claiming[0]
        if not claims and inventory.entries:
            reader = next((p for p in parsers if p.claims_input(inventory.entries)), None)
            if reader is not None:
                claims = {id(entry): reader for entry in inventory.entries}
    whole = _whole_input_parsers(inventory, parsers, claims, root) if root_is_folder else set()

    def return_of(parser: ProviderParser, entry: Entry) -> str:
        return _top_level_of(entry, root) if root_is_folder and parser.key not in whole else root

    if forced is None:
        unreadable = {item.path for item in inventory.unread}
        # Files beside a parser's own in the same return that go with them.
        by_return: dict[tuple[str, str], list[Entry]] = {}
        for entry in inventory.entries:
            parser = claims.get(id(entry))
            if parser is not None:
                by_return.setdefault((parser.key, return_of(parser, entry)), []).append(entry)
        for (key, return_path), claimed in by_return.items():
            parser = next(p for p in parsers if p.key == key)
            others = [
                entry
                for entry in inventory.entries
                if id(entry) not in claims
                and entry.display not in unreadable
                and return_of(parser, entry) == return_path
            ]
            for entry in _companions(parser, claimed, others):
                claims[id(entry)] = parser
    units: dict[tuple[str, str], Unit] = {}
    left: list[Entry] = []
    # A file that could not be opened or told is unread with its reason already.
    said = {item.path for item in inventory.unread}
    for entry in inventory.entries:
        parser = claims.get(id(entry))
        if parser is None:
            if entry.display not in said:
                left.append(entry)
            continue
        return_path = return_of(parser, entry)
        unit = units.setdefault((parser.key, return_path), Unit(parser, return_path, [], forced=forced is not None))
        unit.entries.append(entry)
    return list(units.values()), left


def _unit_key(unit: Unit) -> str:
    hasher = hashlib.sha256(f"{unit.parser.key}\0{unit.return_path}".encode("utf-8", "surrogateescape"))
    for entry in unit.entries:
        hasher.update(f"\0{entry.display}\0{entry.size}".encode("utf-8", "surrogateescape"))
    return hasher.hexdigest()[:24]


def _store_files(root) -> set[str]:
    return {str(path) for path in Path(root).rglob("*") if path.is_file()} if Path(root).is_dir() else set()


def _run_unit(unit: Unit, context: ParseContext) -> dict[str, Any]:
    """One unit's record: its profiles and what it said of its files. A unit
    that fails leaves none of its stores behind, and its files unread with
    the reason."""
    before = _store_files(context.store_root)
    try:
        outcome = unit.parser.parse(unit, context)
    except (stores.StoreError, sqlite3.Error):
        raise  # no fault of the files: with no store to write, the parse cannot go on
    except Exception as error:  # whatever one unit raises, the other units are still read
        for path in _store_files(context.store_root) - before:
            Path(path).unlink(missing_ok=True)
        reason = f"cannot be read: {error_text(error)}"
        return {
            "profiles": [],
            "parsed_inputs": [],
            "warnings": [],
            "email_evidence_groups": [],
            "unread": [[entry.display, reason, True] for entry in unit.entries],
        }
    said = {id(entry) for entry, _reason in outcome.unread}
    unread = [
        [entry.display, reason, reason != NO_PARSER and not reason.startswith("left out")]
        for entry, reason in outcome.unread
    ]
    unread += [
        [entry.display, NO_PARSER, False]
        for entry in unit.entries
        if id(entry) not in outcome.used and id(entry) not in said
    ]
    return {
        "profiles": outcome.profiles,
        "parsed_inputs": outcome.parsed_inputs,
        "warnings": outcome.warnings,
        "email_evidence_groups": outcome.email_evidence_groups,
        "unread": unread,
    }


def _file_kind(entry: Entry) -> str:
    """What a file is, in upper case: its extension, or, without one, what its first bytes say."""
    if entry.extension:
        return KIND_NAMES.get(entry.extension, entry.extension.upper())
    try:
        with entry.open() as stream:
            head = stream.read(8)
    except Exception:  # a file that cannot be opened is of no known kind
        return OTHER_KIND
    return next((kind for signature, kind in SIGNATURES if head.startswith(signature)), OTHER_KIND)


def _kinds_text(entries: list[Entry]) -> str:
    """The files by kind, as "20 JPEG, 14 PDF": the most numerous first, those of no known kind last."""
    counts: dict[str, int] = {}
    for entry in entries:
        kind = _file_kind(entry)
        counts[kind] = counts.get(kind, 0) + 1
    ordered = sorted(counts.items(), key=lambda item: (item[0] == OTHER_KIND, -item[1], item[0]))
    return ", ".join(f"{count} {kind}" for kind, count in ordered)


def _nothing_read(
    inventory: Inventory, units: list[Unit], unread: list[Unread], forced: ProviderParser | None, shown_root: str
) -> str:
    """Why a parse gave no profile. A return that could not be opened at all
    says why (and a single file its parser could not read, why not). A folder
    that holds nothing says so, and one whose files no parser took says what
    they are. Once a parser has read a file, or a file could not be listed, the
    files are no longer all "not a return", and a parse forced to one provider
    answers for that provider alone: the general answer stands for both."""
    unopened = next((item for item in unread if item.path == shown_root and item.failure), None)
    if unopened:
        return f"The return {unopened.path} could not be read: {unopened.reason}."
    if os.path.isdir(inventory.root) and not units and not inventory.unread:
        if not inventory.entries:
            return "The folder is empty."
        if forced is None:
            return f"No file here is a return Zarvo reads: {_kinds_text(inventory.entries)}."
    return NOTHING_FOUND


def _complete_identity(profile: dict[str, Any]) -> None:
    """Every entry names its profile the one way the front end keys it."""
    profile_id = str(profile.get("profile_id") or "")
    profile["key"] = f"{profile['provider']}:{profile_id}"
    if not str(profile.get("display_name") or "").strip():
        profile["display_name"] = profile_id


def _detected(profiles: list[dict[str, Any]]) -> str:
    providers = {profile.get("provider", "") for profile in profiles}
    return providers.pop() if len(providers) == 1 else ""


def _base(options, parsers: list[ProviderParser]) -> dict[str, Any]:
    return {
        "input": utf8_line(options.path),
        "generated_at": options.generated_at,
        "profiles": [],
        "warnings": [],
        "parsed_inputs": [],
        "unread_files": [],
        "read_through_copies": [],
        "unread_providers": [{"id": p.key, "label": p.label} for p in parsers],
        "requires_password": False,
        "password_required": False,
        "password_required_provider": "",
        "password_required_files": [],
    }


def run_parse(options) -> dict[str, Any]:
    """The parse's answer. One that cannot go on (a full disk, any fault)
    answers why in one sentence, its trace on standard error, and leaves none
    of the stores it wrote behind; the checkpoint of the units it finished
    stays for the next parse of the return."""
    source = utf8_line(options.path)
    progress = Progress(files_of=source)
    store_root = stores.default_store_root()
    before = _store_files(store_root)
    try:
        return _parse(options, progress, store_root)
    except Exception as error:  # whatever ends the parse, the user is told in one sentence
        traceback.print_exc(file=sys.stderr)
        for path in _store_files(store_root) - before:
            Path(path).unlink(missing_ok=True)
        return {**_base(options, registry()), "ok": False, "error": failure_sentence(error, source, progress.last_file)}


def _parse(options, progress: Progress, store_root) -> dict[str, Any]:
    parsers = registry()
    base = _base(options, parsers)
    forced: ProviderParser | None = None
    if options.provider:
        key = provider_key(options.provider)
        forced = next((p for p in parsers if key in p.reads), None) if key else None
        if forced is None:
            return {**base, "ok": False, "error": f"Zarvo cannot read {options.provider} returns yet."}
    if not os.path.exists(options.path) and split_archive_target(options.path) is None:
        return {**base, "ok": False, "error": f"The return {options.path} could not be found."}
    password = options.zip_password.encode("utf-8") if options.zip_password else None
    inventory = Inventory(options.path, password=password, skip_encrypted=options.skip_encrypted)
    try:
        progress.report(stage="Listing the return's files", current_path=options.path)
        try:
            inventory.scan()
        except PasswordNeeded as needed:
            units, _left = assign(inventory, parsers, forced, options.path)
            provider = forced.key if forced else (units[0].parser.key if units else "")
            error = (
                "The password given does not open the protected files of this return."
                if needed.wrong_password
                else "This return holds password-protected files. Enter its password, or choose to skip "
                "encrypted files."
            )
            return {
                **base,
                "ok": False,
                "error": error,
                "requires_password": True,
                "password_required": True,
                "password_required_provider": provider,
                "password_required_files": needed.files,
                "detected_provider": provider,
                "warnings": inventory.warnings,
            }
        units, left = assign(inventory, parsers, forced, options.path)
        context = ParseContext(
            store_root=store_root,
            progress=progress,
            media_scope=options.media_scope,
            mobile_categories=options.mobile_categories,
            input_root=options.path,
        )
        provider = forced.key if forced else (units[0].parser.key if units else "")
        checkpoint = Checkpoint(options.path, provider, source_digest(options.path, options.digest_parts()), store_root)
        if units:
            checkpoint.start(fresh=options.force_reparse)
        records = []
        for unit in units:
            key = _unit_key(unit)
            record = None if options.force_reparse else checkpoint.restore(key)
            if record is None:
                record = _run_unit(unit, context)
                checkpoint.save(key, record)
            records.append(record)
        profiles: list[dict[str, Any]] = []
        email_groups: list[dict[str, Any]] = []
        parsed: list[str] = []
        warnings = list(inventory.warnings)
        unread = list(inventory.unread)
        unread += [Unread(entry.display, NO_PARSER, failure=False) for entry in left]
        left_out = 0
        for record in records:
            for profile in record["profiles"]:
                _complete_identity(profile)
            profiles.extend(record["profiles"])
            email_groups.extend(record.get("email_evidence_groups") or [])
            parsed.extend(record["parsed_inputs"])
            warnings.extend(record["warnings"])
            for path, reason, failure in record["unread"]:
                unread.append(Unread(path, reason, failure=failure))
                if failure:
                    warnings.append(f"Could not read {path}: {reason}")
                elif reason.startswith("left out"):
                    left_out += 1
        if left_out:
            warnings.append(f"{left_out} media file(s) were left out: only the media of messages were chosen.")
        detected = _detected(profiles)
        result = {
            **base,
            "ok": bool(profiles),
            "profiles": profiles,
            "detected_provider": detected,
            "provider": detected,
            "warnings": warnings,
            "parsed_inputs": parsed,
            "unread_files": unread_groups(unread, parsers, base["input"]),
            "read_through_copies": read_through_copies(unread),
        }
        if email_groups:
            result["email_evidence_groups"] = email_groups
        if inventory.skipped_encrypted:
            result["skipped_encrypted_files"] = inventory.skipped_encrypted
        if not profiles:
            result["error"] = _nothing_read(inventory, units, unread, forced, base["input"])
        progress.report(stage="Done", current_path=options.path, provider=detected, current=1, total=1)
        checkpoint.remove()
        return result
    finally:
        inventory.close()


__all__ = ["run_parse", "unread_groups", "read_through_copies", "assign", "PROVIDER_TABLE"]
