"""The files of a return: a file, a folder, or a ZIP with nested ZIPs inside it.

`Inventory` lists every file once, with where it lies: a path on disk, or an
archive source (the outer ZIP's path, then "!" and the entry name of each
nested ZIP) and the member's name inside the innermost ZIP. Nested ZIPs are
copied to private temporary files under random names, because a ZIP needs
random access; no file is ever created from a name read inside an archive.
Files that cannot be read are kept as warnings and `unread_files` entries.
"""

from __future__ import annotations

import os
import shutil
import tempfile
import zipfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import BinaryIO, Callable

from . import zip_aes
from .events import utf8_line


DEFLATE64 = 9

# What reading a file or an archive member can raise when the data is damaged
# or the password wrong: such a file is reported, and the parse goes on.
READ_ERRORS = (OSError, EOFError, RuntimeError, ValueError, zipfile.BadZipFile, zlib.error,
               zip_aes.DamagedMember, zip_aes.BadPassword, NotImplementedError)


@dataclass(slots=True)
class Entry:
    name: str                 # member name inside its archive, or the path relative to the input folder
    size: int
    local_path: str = ""      # set for files on disk
    archive_source: str = ""  # set for archive members
    _opener: Callable[[], BinaryIO] | None = None

    @property
    def display(self) -> str:
        return self.local_path or f"{self.archive_source}!{self.name}"

    @property
    def base_name(self) -> str:
        return self.name.replace("\\", "/").rsplit("/", 1)[-1]

    @property
    def extension(self) -> str:
        base = self.base_name
        return base.rsplit(".", 1)[-1].lower() if "." in base else ""

    def open(self) -> BinaryIO:
        assert self._opener is not None
        return self._opener()


@dataclass
class Unread:
    path: str
    reason: str

    def as_json(self) -> dict[str, str]:
        return {"path": self.path, "reason": self.reason}


class PasswordNeeded(Exception):
    """Encrypted members exist and no usable password was given."""

    def __init__(self, files: list[str], wrong_password: bool):
        super().__init__("password needed")
        self.files = files
        self.wrong_password = wrong_password


def _is_zip(path_or_file) -> bool:
    try:
        return zipfile.is_zipfile(path_or_file)
    except OSError:
        return False


@dataclass
class Inventory:
    root: str
    password: bytes | None = None
    skip_encrypted: bool = False
    entries: list[Entry] = field(default_factory=list)
    unread: list[Unread] = field(default_factory=list)
    warnings: list[str] = field(default_factory=list)
    skipped_encrypted: list[str] = field(default_factory=list)
    _temp_dir: str = ""
    _encrypted_pending: list[Entry] = field(default_factory=list)

    # -- listing --------------------------------------------------------------
    def scan(self) -> None:
        """Lists the input. Raises PasswordNeeded when encrypted members exist and
        neither a working password nor `skip_encrypted` was given."""
        root = Path(self.root)
        if root.is_dir():
            self._scan_folder(root)
        elif root.is_file():
            if _is_zip(root):
                self._scan_zip_file(str(root), utf8_line(str(root)))
            else:
                self.entries.append(Entry(name=utf8_line(root.name), size=root.stat().st_size,
                                          local_path=utf8_line(str(root)), _opener=lambda p=str(root): open(p, "rb")))
        else:
            raise FileNotFoundError(self.root)
        self._settle_encrypted()

    def _scan_folder(self, root: Path) -> None:
        # Names from disk are kept as text the stores can hold (a name that is
        # not UTF-8 shows replacement characters); files are opened by their
        # real names.
        for folder, subfolders, files in os.walk(root, followlinks=False):
            subfolders.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                relative = utf8_line(os.path.relpath(path, root).replace(os.sep, "/"))
                try:
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    size = os.path.getsize(path)
                    is_zip = name.lower().endswith(".zip") or _is_zip(path)
                except OSError as error:
                    self._unread(utf8_line(path), f"cannot be read: {error.strerror or error}")
                    continue
                if is_zip:
                    self._scan_zip_file(path, utf8_line(path))
                else:
                    self.entries.append(Entry(name=relative, size=size, local_path=utf8_line(path),
                                              _opener=lambda p=path: open(p, "rb")))

    def _scan_zip_file(self, disk_path: str, chain: str) -> None:
        try:
            archive = zipfile.ZipFile(disk_path)
            infos = archive.infolist()
        except (zipfile.BadZipFile, OSError, ValueError) as error:
            self._unread(chain, f"damaged ZIP archive: {error}")
            return
        for info in infos:
            if info.is_dir():
                continue
            name = info.filename
            entry = Entry(name=name, size=info.file_size, archive_source=chain,
                          _opener=self._member_opener(disk_path, info))
            if info.flag_bits & 0x1:
                self._encrypted_pending.append(entry)
                continue
            if name.lower().endswith(".zip"):
                self._scan_nested(entry)
            else:
                self.entries.append(entry)
        archive.close()

    def _scan_nested(self, entry: Entry) -> None:
        """Copies a nested ZIP to a private temporary file and lists it in turn."""
        if not self._temp_dir:
            self._temp_dir = tempfile.mkdtemp(prefix="zarvodesk-nested-")
        handle, temp_path = tempfile.mkstemp(suffix=".zip", dir=self._temp_dir)
        try:
            with os.fdopen(handle, "wb") as out, entry.open() as member:
                shutil.copyfileobj(member, out, 1 << 20)
        except READ_ERRORS as error:
            self._unread(entry.display, f"damaged ZIP member: {error}")
            return
        self._scan_zip_file(temp_path, entry.display)

    def _member_opener(self, disk_path: str, info: zipfile.ZipInfo) -> Callable[[], BinaryIO]:
        def opener() -> BinaryIO:
            if info.compress_type == DEFLATE64:
                raise NotImplementedError("Deflate64-compressed member, which this back end cannot decompress")
            if info.compress_type == zip_aes.AES_METHOD:
                source = open(disk_path, "rb")
                try:
                    if self.password is None:
                        raise zip_aes.BadPassword("no password")
                    reader = zip_aes.open_aes_member(source, info, self.password)
                except BaseException:
                    source.close()
                    raise
                return _Closing(reader, source)
            archive = zipfile.ZipFile(disk_path)
            try:
                member = archive.open(info, pwd=self.password if info.flag_bits & 0x1 else None)
            except BaseException:
                archive.close()
                raise
            return _Closing(member, archive)
        return opener

    def _settle_encrypted(self) -> None:
        if not self._encrypted_pending:
            return
        names = [entry.display for entry in self._encrypted_pending]
        if self.password is None:
            if not self.skip_encrypted:
                raise PasswordNeeded(names, wrong_password=False)
            for name in names:
                self._skip_encrypted(name)
            return
        opened_any = False
        failed: list[str] = []
        for entry in self._encrypted_pending:
            # The first member is read whole to prove the password; the others
            # are only opened, which checks the password without reading them.
            outcome = self._password_opens(entry, whole=not opened_any)
            if outcome == "":
                opened_any = True
                if entry.name.lower().endswith(".zip"):
                    self._scan_nested(entry)
                else:
                    self.entries.append(entry)
            elif outcome == "bad password":
                failed.append(entry.display)
            else:
                opened_any = True
                self._unread(entry.display, outcome)
        if failed and not opened_any and not self.skip_encrypted:
            raise PasswordNeeded(failed, wrong_password=True)
        for name in failed:
            self._skip_encrypted(name)

    def _password_opens(self, entry: Entry, *, whole: bool) -> str:
        """"" when the password opens the member, "bad password", or the reason
        the member is damaged. Reading to the end checks the CRC, which catches
        the one password in 256 that passes the traditional cipher's own check."""
        try:
            with entry.open() as stream:
                while stream.read(1 << 20) and whole:
                    pass
            return ""
        except (RuntimeError, zip_aes.BadPassword):
            return "bad password"
        except zipfile.BadZipFile as error:
            return "bad password" if "CRC" in str(error) else f"damaged ZIP member: {error}"
        except READ_ERRORS as error:
            return f"damaged ZIP member: {error}"

    def _skip_encrypted(self, name: str) -> None:
        self.skipped_encrypted.append(name)
        self.warnings.append(f"Skipped password-protected file: {name}. Parsed other files")
        self.unread.append(Unread(name, "password-protected; skipped"))

    # -- reporting ------------------------------------------------------------
    def _unread(self, path: str, reason: str) -> None:
        self.unread.append(Unread(path, reason))
        self.warnings.append(f"Could not read {path}: {reason}")

    def mark_unread(self, entry: Entry, reason: str) -> None:
        self._unread(entry.display, reason)

    def close(self) -> None:
        if self._temp_dir:
            shutil.rmtree(self._temp_dir, ignore_errors=True)
            self._temp_dir = ""


class _Closing:
    """A member stream that also closes the archive handle it came from."""

    def __init__(self, stream, owner):
        self._stream = stream
        self._owner = owner

    def read(self, size: int = -1) -> bytes:
        return self._stream.read(size)

    def close(self) -> None:
        try:
            self._stream.close()
        finally:
            self._owner.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc) -> None:
        self.close()
