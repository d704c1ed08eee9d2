"""Reading a Meta return: its records pages and the media files beside them."""

from __future__ import annotations

import posixpath
import re
import sqlite3
from pathlib import Path
from typing import Any

from ...events import Progress
from ...htmlrecords import read_records
from ...inputs import Entry, error_text
from ...readers.text import read_head
from ...stores import StoreError
from .account import Account, digest
from .chat_export import is_chat_export_name, looks_like_chat_export, read_chat_export
from .detect import HEAD_BYTES, looks_like_meta_page
from .page_records import PageHandler

PAGE_EXTENSIONS = {"html", "htm"}
IMAGE = {"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "bmp", "tif", "tiff"}
VIDEO = {"mp4", "mov", "m4v", "webm", "3gp", "avi", "mkv"}
AUDIO = {"mp3", "m4a", "aac", "wav", "ogg", "opus", "amr", "caf"}
MEDIA_EXTENSIONS = IMAGE | VIDEO | AUDIO


def media_kind(extension: str, mime: str = "") -> str:
    mime = mime.lower()
    if extension in IMAGE or mime.startswith("image/"):
        return "image"
    if extension in VIDEO or mime.startswith("video/"):
        return "video"
    if extension in AUDIO or mime.startswith("audio/"):
        return "audio"
    return "file"


class MetaReturnParser:
    """Parses every Meta records page of an inventory into per-account stores."""

    def __init__(self, inventory, store_root: Path, progress: Progress, media_scope: str = "all", forced: bool = False):
        # `inventory` is the files of one return: `entries`, its `root`, and
        # `mark_unread` and `warn` for what is said of them.
        self.inventory = inventory
        self.forced = forced
        self.store_root = store_root
        self.progress = progress
        self.media_scope = media_scope
        self.accounts: dict[tuple[str, str], Account] = {}
        self.parsed_inputs: list[str] = []
        self.used: set[int] = set()
        self.page_accounts: dict[int, Account] = {}
        self._by_member: dict[tuple[str, str], Entry] = {}
        for entry in inventory.entries:
            self._by_member[(self._container(entry), entry.name.replace("\\", "/").lower())] = entry

    def relative_name(self, entry: Entry) -> str:
        return entry.name_in_return(self.inventory.root)

    @staticmethod
    def _container(entry: Entry) -> str:
        return entry.archive_source or "<disk>"

    def pages(self) -> list[Entry]:
        found = []
        for entry in self.inventory.entries:
            if entry.extension in PAGE_EXTENSIONS:
                try:
                    with entry.open() as stream:
                        head = read_head(stream, HEAD_BYTES)
                except Exception as error:  # one file that cannot be opened is reported, not the parse's end
                    self.inventory.mark_unread(entry, f"cannot be read: {error_text(error)}")
                    self.used.add(id(entry))
                    continue
                if self.forced or looks_like_meta_page(head):
                    found.append(entry)
        # The final production first, so its copy of a record is the one kept.
        found.sort(key=lambda e: ("preservation" in e.name.lower(), e.name.count("/"), e.name.lower()))
        return found

    def chat_exports(self) -> list[Entry]:
        found = []
        for entry in self.inventory.entries:
            if entry.extension != "txt":
                continue
            try:
                with entry.open() as stream:
                    head = read_head(stream, 65536)
            except Exception as error:  # one file that cannot be opened is reported, not the parse's end
                self.inventory.mark_unread(entry, f"cannot be read: {error_text(error)}")
                self.used.add(id(entry))
                continue
            if looks_like_chat_export(head) or (self.forced and is_chat_export_name(entry.base_name)):
                found.append(entry)
        return sorted(found, key=lambda e: e.name.lower())

    def account(self, service: str, target: str) -> Account:
        key = (service.lower(), target)
        if key not in self.accounts:
            self.accounts[key] = Account(self.store_root, service, target, self.media_scope)
        return self.accounts[key]

    def run(self) -> list[dict[str, Any]]:
        pages = self.pages()
        try:
            for page in pages:
                self.used.add(id(page))
                handler = PageHandler(self, page)
                done = 0

                def advance(size: int, page=page) -> None:
                    nonlocal done
                    done += size
                    self.progress.report(
                        stage="Reading Meta records",
                        current_path=page.display,
                        provider=handler.provider,
                        artifact=handler.section_title,
                        current=min(done, page.size),
                        total=page.size,
                    )

                try:
                    with page.open() as stream:
                        read_records(
                            stream,
                            handler,
                            on_bytes=advance,
                            on_warning=lambda text, page=page: self.inventory.warn(page, text),
                        )
                    self.parsed_inputs.append(page.display)
                except (StoreError, sqlite3.Error):
                    raise  # no fault of the page: with no store to write, the parse cannot go on
                except Exception as error:  # whatever one page raises, the other pages are still read
                    reason = error_text(error)
                    self.inventory.mark_unread(
                        page,
                        f"read only in part ({reason}); the records before that point were kept"
                        if handler.records
                        else f"cannot be read: {reason}",
                    )
                if handler.left_out:
                    self.inventory.warn(
                        page,
                        f"{handler.left_out} record(s) could not be read and were left out "
                        f"(the first in {handler.first_left_out})",
                    )
            for export in self.chat_exports():
                self.used.add(id(export))
                try:
                    read_chat_export(self, export)
                    self.parsed_inputs.append(export.display)
                except (StoreError, sqlite3.Error):
                    raise
                except Exception as error:  # one export that cannot be read costs that export
                    self.inventory.mark_unread(export, f"cannot be read: {error_text(error)}")
            if pages and self.media_scope == "all":
                self._add_unlinked_media(pages)
            profiles = []
            for account in self.accounts.values():
                self.progress.report(stage="Completing stores", provider=account.provider, current_path=account.target)
                profiles.append(account.finish())
            return profiles
        except BaseException:
            for account in self.accounts.values():
                account.abort()
            raise

    # -- media ------------------------------------------------------------------
    def resolve_media(self, page: Entry, reference: str) -> Entry | None:
        reference = reference.strip()
        if not reference or re.match(r"^[a-z]+://", reference, re.IGNORECASE):
            return None
        folder = posixpath.dirname(page.name.replace("\\", "/"))
        reference = reference.replace("\\", "/").split("?", 1)[0].split("#", 1)[0]
        for candidate in (
            posixpath.normpath(posixpath.join(folder, reference)),
            posixpath.normpath(reference.lstrip("/")),
        ):
            entry = self._by_member.get((self._container(page), candidate.lower()))
            if entry is not None:
                return entry
        return None

    def media_item(
        self, owner: Account, entry: Entry | None, url: str, collection: str, mime: str = ""
    ) -> dict[str, Any]:
        """The media item of a file of the return, or of a link it names. Its id
        follows the file's place inside the return and its size, not where the
        return lies on disk, so a moved return parsed again gives the same ids."""
        if entry is not None:
            self.used.add(id(entry))
            key = f"{entry.place_in_return(self.inventory.root)}|{entry.size}"
            extension = entry.extension
            item = {
                "source_name": entry.base_name,
                "archive_source": entry.archive_source,
                "archive_member": entry.name if entry.archive_source else "",
                "local_path": entry.local_path,
                "url": "",
                "size": entry.size,
                "from_url": False,
            }
        else:
            key = url
            base = url.split("?", 1)[0].rstrip("/").rsplit("/", 1)[-1]
            extension = base.rsplit(".", 1)[-1].lower() if "." in base else ""
            item = {
                "source_name": base,
                "archive_source": "",
                "archive_member": "",
                "local_path": "",
                "url": url,
                "from_url": True,
            }
        media_id = "meta-media-" + digest(owner.provider, owner.target, key)[:24]
        item.update(
            {
                "media_id": media_id,
                "store_media_id": media_id,
                "extension": extension,
                "kind": media_kind(extension, mime),
                "collection": collection,
            }
        )
        if mime:
            item["type"] = mime
        return item

    def _add_unlinked_media(self, pages: list[Entry]) -> None:
        """Media files of the return that no record names go to the account of the
        records page in the same archive (or folder)."""
        owners: dict[str, Account] = {}
        for page in pages:
            account = self.page_accounts.get(id(page))
            if account is not None:
                owners.setdefault(self._container(page), account)
        for entry in self.inventory.entries:
            if id(entry) in self.used or entry.extension not in MEDIA_EXTENSIONS:
                continue
            account = owners.get(self._container(entry))
            if account is None:
                continue
            item = self.media_item(account, entry, "", "Linked Media")
            account.add_media(item, None)

    def unread_entries(self) -> list[tuple[Entry, str]]:
        """The files no record of the return took, with why."""
        unread = []
        for entry in self.inventory.entries:
            if id(entry) in self.used:
                continue
            if entry.extension in MEDIA_EXTENSIONS and self.media_scope == "messages" and self.page_accounts:
                unread.append((entry, "left out: only the media of messages were chosen"))
            else:
                unread.append((entry, "no parser reads this file"))
        return unread
