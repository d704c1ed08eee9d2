"""The files of a return: a file, a folder, or a ZIP with nested ZIPs inside it.

`Inventory` lists every file once, with where it lies: a path on disk, or an
archive source (the outer ZIP's path, then "!" and the entry name of each
nested ZIP) and the member's name inside the innermost ZIP. Nested ZIPs are
copied to private temporary files under random names, because a ZIP needs
random access; no file is ever created from a name read inside an archive.
Those files lie in one folder "zarvodesk-nested-*" of the temporary folder,
whose lock file "owner.lock" the back end holds locked (flock) while it uses
the folder: a folder whose lock nobody holds is one a killed parse left, and
the program removes it.
An OpenPGP file whose decrypted file lies beside it (as the program's Apple
download leaves them) is not asked a password for: the decrypted file is read.
Likewise a ZIP whose files lie unpacked as well, and a decrypted file copied
as well, are left unread, so that each file is read once (see
`_drop_unpacked_copies`).
Archives nest at most `MAX_NESTING` deep. Files that cannot be read, whatever
the reason, are kept as warnings and `unread_files` entries, and the listing
goes on with the next file.
"""

from __future__ import annotations

import fcntl
import os
import re
import shutil
import tempfile
import zipfile
import zlib
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import BinaryIO, Callable, Iterator

from . import zip_aes
from .readers import openpgp, protected
from .events import utf8_line


DEFLATE64 = 9

# An archive in a member path ("a.zip!b"), as a folder of its name holds it once unpacked.
_ARCHIVE_STEP = re.compile(r"\.zip!", re.IGNORECASE)

# Documents that may need a password of their own (see readers.protected).
CHECKED_FOR_PASSWORD = {"pdf", "xlsx", "xlsm", "xls", openpgp.EXTENSION}

# An Apple download keeps each downloaded OpenPGP file in the first folder and
# its decrypted file, under the same name, in the second, both in the return's
# folder (compared in any letter case).
DOWNLOADED_ENCRYPTED = "Results - Encrypted"
DOWNLOADED_DECRYPTED = "Results - Decrypted"

# A decrypted return keeps its decrypted files directly in one of these
# folders (in lower case) and a copy of each in the folder `UNPACKED_COPIES`
# beside it: a zip unpacked into a folder named by the zip's name without
# ".zip", any other file copied into a folder named by its kind of data. A
# password-protected zip of an Apple download is not decrypted, only unpacked,
# so it stays with the encrypted results.
DECRYPTED_FOLDERS = (DOWNLOADED_DECRYPTED.lower(), "decrypted files")
ZIP_FOLDERS = (*DECRYPTED_FOLDERS, DOWNLOADED_ENCRYPTED.lower())
UNPACKED_COPIES = "Working Files"

# How many ZIPs deep a return may nest its archives; a deeper one is reported,
# not opened, so a crafted chain of archives cannot exhaust the walk.
MAX_NESTING = 32

# The copies' folder in the temporary folder, and its lock file; the program's
# start-up clean-up and its working files know both names.
NESTED_TEMP_PREFIX = "zarvodesk-nested-"
NESTED_TEMP_LOCK = "owner.lock"

# The first bytes of a ZIP: a local file header, an empty archive's end record,
# or the marker of a split archive. A file that starts so but cannot be opened
# is a damaged archive, not a file no parser reads.
_ZIP_SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06", b"PK\x07\x08")


def error_text(error: BaseException) -> str:
    """What went wrong, as the reason of an unread file: never empty."""
    if isinstance(error, MemoryError):
        return "not enough memory to read it"
    if isinstance(error, RecursionError):
        return "its structure is nested too deeply to read"
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    if isinstance(error, zipfile.BadZipFile) and str(error) == "File is not a zip file":
        return "its central directory cannot be found; the file may be cut short"
    return str(error).strip() or f"unexpected {type(error).__name__}"


@dataclass(slots=True)
class Entry:
    name: str  # member name inside its archive, or the path relative to the input folder
    size: int
    local_path: str = ""  # set for files on disk
    archive_source: str = ""  # set for archive members
    _opener: Callable[[], BinaryIO] | None = None
    protected: str = ""  # a password-protected PDF, workbook or OpenPGP file (see readers.protected)
    password: bytes | None = field(default=None, repr=False)  # the password that opens it

    @property
    def display(self) -> str:
        return self.local_path or f"{self.archive_source}!{self.name}"

    @property
    def disk_file(self) -> str:
        """The file on disk that holds it: itself, or the outermost archive."""
        return self.local_path or self.archive_source.partition("!")[0]

    @property
    def folder(self) -> str:
        """The folder the file lies in, as `display` names it ("/" between its parts)."""
        return self.display.replace("\\", "/").rpartition("/")[0]

    @property
    def base_name(self) -> str:
        return self.name.replace("\\", "/").rsplit("/", 1)[-1]

    @property
    def content_name(self) -> str:
        """The base name of what the file holds: an OpenPGP file's without its ".gpg"."""
        base = self.base_name
        return openpgp.inner_name(base) if self.protected == protected.GPG else base

    @property
    def extension(self) -> str:
        base = self.content_name
        return base.rsplit(".", 1)[-1].lower() if "." in base else ""

    def open(self) -> BinaryIO:
        if self._opener is None:
            raise OSError(f"{self.display} has no content to open")
        return self._opener()

    def name_in_return(self, root: str) -> str:
        """Where the file lies inside the return read from `root`, as rows cite it:
        its path below the input folder, or its member name after the nested
        archives that hold it."""
        root = utf8_line(root).rstrip("/\\")
        if self.archive_source:
            chain = self.archive_source
            inner = chain[len(root) + 1 :] if chain.startswith((root + "!", root + "/")) else ""
            return f"{inner}!{self.name}" if inner else self.name.replace("\\", "/")
        return self.name

    def place_in_return(self, root: str) -> str:
        """Where the file lies in the return once every archive in it is unpacked
        into a folder of its name: the same whether the return is read closed or
        unpacked, which the ids made from a file's place rely on."""
        return _ARCHIVE_STEP.sub("/", self.name_in_return(root))


class CountedStream:
    """A stream that reports how many of its bytes were read so far."""

    def __init__(self, stream: BinaryIO, on_bytes: Callable[[int], None]):
        self._stream = stream
        self._on_bytes = on_bytes
        self._done = 0

    def read(self, size: int = -1) -> bytes:
        data = self._stream.read(size)
        if data:  # readers ask again at the end, which is no progress
            self._done += len(data)
            self._on_bytes(self._done)
        return data

    def seekable(self) -> bool:
        return bool(getattr(self._stream, "seekable", lambda: False)())

    def seek(self, offset: int, whence: int = 0) -> int:
        return self._stream.seek(offset, whence)

    def tell(self) -> int:
        return self._stream.tell()


@dataclass
class Unread:
    """A file no parser read. `failure` when it could not be read (its reason is
    then also a warning); `archive` when the file is a whole archive that could
    not be opened, which is its own unread folder; `copy_read` when a copy of
    it (its decrypted file, or its files unpacked) is read in its place, which
    its reason names."""

    path: str
    reason: str
    failure: bool = True
    archive: bool = False
    copy_read: bool = False


class PasswordNeeded(Exception):
    """Encrypted members exist and no usable password was given."""

    def __init__(self, files: list[str], wrong_password: bool):
        super().__init__("password needed")
        self.files = files
        self.wrong_password = wrong_password


def split_archive_target(path: str) -> tuple[str, str] | None:
    """A path "{archive}!{folder}" (the unread folders of a result name such
    places) as the archive on disk and the rest; None for any other path."""
    if "!" not in path or os.path.exists(path):
        return None
    disk, _, rest = path.partition("!")
    return (disk, rest) if os.path.isfile(disk) else None


# The file at the top of a phone extraction (its ZIP or its folder): the ZIPs
# beside it are files of the phone, listed as they are and never opened.
PHONE_REPORT = "report.xml"

# Documents that are ZIP packages inside (workbooks, word-processor files):
# files to read as they are, never archives to list.
ZIP_PACKAGED_DOCUMENTS = (".xlsx", ".xlsm", ".docx", ".pptx")


def _is_zip(path: str) -> bool:
    """A complete ZIP, or a file that starts like one (a cut or damaged ZIP is
    still an archive, to be reported as damaged); never a packaged document."""
    if path.lower().endswith(ZIP_PACKAGED_DOCUMENTS):
        return False
    try:
        if zipfile.is_zipfile(path):
            return True
        with open(path, "rb") as stream:
            return stream.read(4) in _ZIP_SIGNATURES
    except OSError:
        return False


def _place(display: str) -> str:
    """Where a listed file lies, written the same whether the archives on its
    way are closed or unpacked into folders of their names; in lower case, as
    the returns' own (Windows) folders compare names."""
    return _ARCHIVE_STEP.sub("/", display.replace("\\", "/")).replace("!", "/").lower()


def _display_prefix(display: str, parts: int) -> str:
    """The start of a listed file's path that names the first `parts` parts of
    its `_place` (a ZIP on the way is one part, as its folder is)."""
    cuts = [match.start() for match in re.finditer(r"[/\\!]", display)]
    return display[: cuts[parts - 1]]


def _same_bytes(first: Entry, second: Entry) -> bool:
    """Whether two listed files of one size hold the same bytes; False when
    either cannot be read (or reads in other pieces, which no file on disk or
    in a ZIP does)."""
    try:
        with first.open() as one, second.open() as other:
            while True:
                piece = one.read(1 << 20)
                if piece != other.read(1 << 20):
                    return False
                if not piece:
                    return True
    except Exception:  # a file that cannot be read is no proven copy; the parse reports it
        return False


def _walk_order(name: str) -> list[tuple[int, str]]:
    """Where a member comes in the order a folder is listed (each folder's
    files by name, then its subfolders by name), so that a return reads in the
    same order whether its ZIP is closed or unpacked."""
    *folders, base = name.replace("\\", "/").split("/")
    return [(1, folder) for folder in folders] + [(0, base)]


@dataclass
class _Listing:
    """One open level of the archive walk: an archive's members still to list."""

    disk_path: str
    chain: str
    depth: int
    members: Iterator[tuple[int, zipfile.ZipInfo]]
    phone_files: bool = False  # a phone extraction's archive, whose ZIPs stay closed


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
    _temp_lock: int = -1  # the descriptor holding the folder's lock
    _encrypted_pending: list[tuple[Entry, int]] = field(default_factory=list)  # with its nesting depth
    _places: set[str] = field(default_factory=set)  # every file listed, by `_place`
    _folders: set[str] = field(default_factory=set)  # and every folder those lie in
    _archives: list[str] = field(default_factory=list)  # every ZIP listed, as its members' archive_source

    # -- listing --------------------------------------------------------------
    def scan(self) -> None:
        """Lists the input. Raises PasswordNeeded when encrypted members exist and
        neither a working password nor `skip_encrypted` was given."""
        root = Path(self.root)
        inside = split_archive_target(self.root)
        if inside is not None:
            self._walk(self._open_listing(inside[0], utf8_line(inside[0]), 0))
            # Before the password is asked for: only what lies inside counts.
            self._keep_only_inside(utf8_line(self.root))
            self._drop_unpacked_copies()
            self._settle_encrypted()
            return
        if root.is_dir():
            self._scan_folder(root)
        elif root.is_file():
            path = str(root)
            if root.name.lower().endswith(".zip") or _is_zip(path):
                self._walk(self._open_listing(path, utf8_line(path), 0))
            else:
                self._add_file(path, utf8_line(root.name))
        else:
            self._unread(utf8_line(self.root), "not a regular file or folder")
        self._drop_unpacked_copies()
        self._settle_encrypted()

    def _keep_only_inside(self, target: str) -> None:
        """Drops what lies outside a folder (or nested archive) of the archive."""
        target = target.rstrip("!/")

        def inside(path: str) -> bool:
            return path.startswith((target + "/", target + "!"))

        self.entries = [entry for entry in self.entries if inside(entry.display)]
        self._encrypted_pending = [(entry, depth) for entry, depth in self._encrypted_pending if inside(entry.display)]
        self.unread = [item for item in self.unread if item.path == target or inside(item.path)]
        self.warnings = [text for text in self.warnings if target in text]
        kept = _place(target) + "/"
        self._places = {place for place in self._places if place.startswith(kept)}
        self._folders = {folder for folder in self._folders if folder.startswith(kept)}

    def _add_file(self, path: str, relative: str) -> None:
        try:
            size = os.path.getsize(path)
        except OSError as error:
            self._unread(utf8_line(path), f"cannot be read: {error_text(error)}")
            return
        self._add_entry(
            Entry(name=relative, size=size, local_path=utf8_line(path), _opener=lambda p=path: open(p, "rb")), 0
        )

    def _add_entry(self, entry: Entry, depth: int) -> None:
        """A file to parse, or, when it is a protected document, one waiting for
        the password as encrypted ZIP members do."""
        kind = ""
        if entry.extension in CHECKED_FOR_PASSWORD:
            try:
                with entry.open() as stream:
                    kind = protected.protection(entry.extension, stream)
            except Exception:  # a file that cannot be opened is reported by the parser that reads it
                kind = ""
        if kind:
            entry.protected = kind
            self._encrypted_pending.append((entry, depth))
        else:
            self.entries.append(entry)

    def _scan_folder(self, root: Path) -> None:
        # Names from disk are kept as text the stores can hold (a name that is
        # not UTF-8 shows replacement characters); files are opened by their
        # real names.
        def unreadable_folder(error: OSError) -> None:
            self._unread(utf8_line(error.filename or str(root)), f"folder cannot be read: {error_text(error)}")

        phone_folders: list[str] = []  # folders of phone extractions, whose ZIPs stay closed
        for folder, subfolders, files in os.walk(root, onerror=unreadable_folder, followlinks=False):
            if PHONE_REPORT in (name.lower() for name in files):
                phone_folders.append(folder)
            in_phone = any(folder == place or folder.startswith(place + os.sep) for place in phone_folders)
            # Links are not followed: they could lead outside the return.
            linked = [name for name in subfolders if os.path.islink(os.path.join(folder, name))]
            subfolders[:] = sorted(set(subfolders) - set(linked))
            for name in sorted(files + linked):
                path = os.path.join(folder, name)
                relative = utf8_line(os.path.relpath(path, root).replace(os.sep, "/"))
                if os.path.islink(path):
                    self._unread(utf8_line(path), "a symbolic link, which is not followed")
                elif not os.path.isfile(path):
                    self._unread(utf8_line(path), "not a regular file")
                else:
                    self._note(utf8_line(path))
                    if not in_phone and (name.lower().endswith(".zip") or _is_zip(path)):
                        self._walk(self._open_listing(path, utf8_line(path), 0))
                    else:
                        self._add_file(path, relative)

    def _walk(self, first: _Listing | None) -> None:
        """Lists an opened archive and every ZIP nested in it, depth first. The
        walk keeps its own stack so that no chain of archives can exhaust Python's."""
        stack = [first] if first is not None else []
        while stack:
            level = stack[-1]
            item = next(level.members, None)
            if item is None:
                stack.pop()
                continue
            number, info = item
            name = info.filename
            if not name:
                self._unread(f"{level.chain}!", f"ZIP member number {number} has no name")
                continue
            if name.endswith("/"):
                continue
            entry = Entry(
                name=name,
                size=info.file_size,
                archive_source=level.chain,
                _opener=self._member_opener(level.disk_path, info),
            )
            self._note(entry.display)
            if info.flag_bits & 0x1:
                self._encrypted_pending.append((entry, level.depth + 1))
            elif name.lower().endswith(".zip") and not level.phone_files:
                nested = self._copy_nested(entry, level.depth + 1)
                if nested is not None:
                    stack.append(nested)
            else:
                self._add_entry(entry, level.depth + 1)

    def _open_listing(self, disk_path: str, chain: str, depth: int) -> _Listing | None:
        try:
            with zipfile.ZipFile(disk_path) as archive:
                infos = archive.infolist()
        except Exception as error:  # whatever a damaged archive raises, only it is lost
            self._unread(chain, f"damaged ZIP archive: {error_text(error)}", archive=True)
            return None
        phone_files = any(info.filename.lower() == PHONE_REPORT for info in infos)
        self._archives.append(chain)
        numbered = sorted(enumerate(infos, 1), key=lambda item: _walk_order(item[1].filename))
        return _Listing(disk_path, chain, depth, iter(numbered), phone_files)

    def _copy_nested(self, entry: Entry, depth: int) -> _Listing | None:
        """Copies a nested ZIP to a private temporary file and opens its listing."""
        if depth > MAX_NESTING:
            self._unread(entry.display, f"ZIP archives nested more than {MAX_NESTING} deep; this one was not opened")
            return None
        self._make_temp_dir()
        handle, temp_path = tempfile.mkstemp(suffix=".zip", dir=self._temp_dir)
        reason = ""
        with os.fdopen(handle, "wb") as out:
            try:
                with entry.open() as member:
                    while chunk := member.read(1 << 20):
                        try:
                            out.write(chunk)
                        except OSError as error:
                            reason = f"cannot be copied out to be opened: {error_text(error)}"
                            break
            except Exception as error:  # a member that cannot be read is reported, the walk goes on
                reason = f"damaged ZIP member: {error_text(error)}"
        if reason:
            self._unread(entry.display, reason)
            return None
        return self._open_listing(temp_path, entry.display, depth)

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

    def _drop_unpacked_copies(self) -> None:
        """Leaves unread each ZIP whose files lie unpacked as well: in the folder
        of its name beside it, or, for a ZIP directly in a decrypted return's
        ZIP folders, in the folder of its name in the return's `UNPACKED_COPIES`.
        The unpacked copy is what is read, because media are recorded by their
        places in it; a password-protected ZIP so left out asks no password.
        A ZIP counts as unpacked only when the other folder holds every file
        listed in it, at the same place below it and of the same size (as the
        download judges an unpacking complete); a ZIP with a file that could
        not be listed is kept. Otherwise both are read, since they may differ.
        A return whose ZIPs were unpacked has folders of their names in the
        ZIP folders, which are judged the same way, so that a return reads
        the same whether its ZIPs are closed or unpacked. A decrypted file
        that is no ZIP is left unread when a file of its name, size and bytes
        lies in a folder of `UNPACKED_COPIES`, as the download copies it."""
        waiting = {id(entry) for entry, _depth in self._encrypted_pending}
        listed = self.entries + [entry for entry, _depth in self._encrypted_pending]
        places = {id(entry): _place(entry.display) for entry in listed}
        at_place: dict[str, list[Entry]] = {}
        for entry in listed:
            at_place.setdefault(places[id(entry)], []).append(entry)
        troubled = [_place(item.path) for item in self.unread]
        dropped: set[int] = set()

        def drop_if_copied(files: list[Entry], place: str, copy: str, name: str, shown: str) -> None:
            """Drops `files`, which lie below `place`, when each has a twin below
            the folder `copy` that is still read; `name` is where they lie as listed."""
            if not files or any(path == place or path.startswith(place + "/") for path in troubled):
                return
            own = set(map(id, files))
            depth = copy.count("/") + 1

            def twin_of(entry: Entry) -> bool:
                # A twin lies in a folder: a ZIP of the copy's name beside it is no copy.
                return any(
                    other.size == entry.size
                    and id(other) not in dropped
                    and id(other) not in own
                    and not _display_prefix(other.display, depth).lower().endswith(".zip")
                    for other in at_place.get(copy + places[id(entry)][len(place) :], ())
                )

            if not all(map(twin_of, files)):
                return
            dropped.update(own)
            locked = any(id(entry) in waiting and not entry.protected for entry in files)
            self.unread.append(
                Unread(
                    name,
                    ("password-protected; " if locked else "")
                    + f"its files lie in {shown} as well, which is read instead",
                    failure=False,
                    copy_read=True,
                )
            )

        def unpacked_name(name: str) -> str:
            base = re.split(r"[/\\!]", name)[-1]
            return base[:-4] if base.lower().endswith(".zip") else base

        by_archive: dict[str, list[Entry]] = {}
        for entry in listed:
            if entry.archive_source:
                by_archive.setdefault(entry.archive_source, []).append(entry)
        for chain in self._archives:  # outer ZIPs first, so that a dropped one takes its nested ZIPs along
            place = _place(chain)
            if place.endswith(".zip"):
                files = [
                    entry
                    for source, members in by_archive.items()
                    if source == chain or source.startswith(chain + "!")
                    for entry in members
                    if id(entry) not in dropped
                ]
                drop_if_copied(files, place[:-4], place[:-4], chain, f"the folder {unpacked_name(chain)} beside it")

        in_zip_folders: dict[tuple[str, str], list[Entry]] = {}
        for entry in listed:
            parts = places[id(entry)].split("/")
            for at in range(1, len(parts) - 1):
                if parts[at - 1] in ZIP_FOLDERS:
                    copy = "/".join(parts[: at - 1] + [UNPACKED_COPIES.lower(), parts[at]])
                    in_zip_folders.setdefault(("/".join(parts[: at + 1]), copy), []).append(entry)
        for (place, copy), files in in_zip_folders.items():
            name = _display_prefix(files[0].display, place.count("/") + 1)
            drop_if_copied(
                [entry for entry in files if id(entry) not in dropped],
                place,
                copy,
                name,
                f"{UNPACKED_COPIES}/{unpacked_name(name)}",
            )

        copied: dict[tuple[str, str], list[Entry]] = {}  # by the copies' folder and the name
        for entry in listed:
            parts = places[id(entry)].split("/")
            if len(parts) > 2 and parts[-3] == UNPACKED_COPIES.lower():
                copied.setdefault(("/".join(parts[:-2]), parts[-1]), []).append(entry)
        for entry in listed:
            parts = places[id(entry)].split("/")
            if len(parts) < 2 or parts[-2] not in DECRYPTED_FOLDERS or id(entry) in dropped:
                continue
            copies = copied.get(("/".join(parts[:-2] + [UNPACKED_COPIES.lower()]), parts[-1]), ())
            twin = next(
                (
                    other
                    for other in copies
                    if other.size == entry.size and id(other) not in dropped and _same_bytes(entry, other)
                ),
                None,
            )
            if twin is not None:
                dropped.add(id(entry))
                folder = re.split(r"[/\\!]", twin.display)[-2]
                self.unread.append(
                    Unread(
                        entry.display,
                        f"copied into {UNPACKED_COPIES}/{folder} as well, which is read instead",
                        failure=False,
                        copy_read=True,
                    )
                )

        self.entries = [entry for entry in self.entries if id(entry) not in dropped]
        self._encrypted_pending = [
            (entry, depth) for entry, depth in self._encrypted_pending if id(entry) not in dropped
        ]

    def _settle_encrypted(self) -> None:
        self._encrypted_pending = [
            (entry, depth) for entry, depth in self._encrypted_pending if not self._read_instead(entry)
        ]
        if not self._encrypted_pending:
            return
        names = [entry.display for entry, _depth in self._encrypted_pending]
        if self.password is None:
            if not self.skip_encrypted:
                raise PasswordNeeded(names, wrong_password=False)
            for name in names:
                self._skip_encrypted(name)
            return
        opened_any = False
        failed: list[str] = []
        # Nested archives opened here may add encrypted members of their own,
        # which this loop reaches in turn.
        for entry, depth in self._encrypted_pending:
            if self._read_instead(entry):
                continue
            # The first member is read whole to prove the password; the others
            # are only opened, which checks the password without reading them.
            outcome = self._password_opens(entry, self.password, whole=not opened_any)
            if outcome == "":
                opened_any = True
                if entry.content_name.lower().endswith(".zip"):
                    self._walk(self._copy_nested(entry, depth))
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

    def _note(self, display: str) -> None:
        """Keeps where a listed file lies, for `_read_instead`."""
        place = _place(display)
        self._places.add(place)
        folder = place.rpartition("/")[0]
        while folder and folder not in self._folders:
            self._folders.add(folder)
            folder = folder.rpartition("/")[0]

    def _read_instead(self, entry: Entry) -> bool:
        """Whether an OpenPGP file is an encrypted copy kept beside its
        decrypted file, which is read in its place: then the copy needs no
        password and is named unread. The decrypted file lies in the same
        folder (or, for an Apple download, in the decrypted results beside the
        encrypted ones) under the name without ".gpg", a ".zip" added for the
        zips that download names so; a zip counts as well unpacked into a
        folder of its name, as a return reads the same either way."""
        if entry.protected != protected.GPG:
            return False
        folder = _place(entry.display).rpartition("/")[0]
        parent, _, last = folder.rpartition("/")
        folders = [("", folder)]
        if last == DOWNLOADED_ENCRYPTED.lower():
            folders.append((DOWNLOADED_DECRYPTED + "/", f"{parent}/{DOWNLOADED_DECRYPTED.lower()}"))
        plain = openpgp.inner_name(entry.base_name)
        names = [plain] if plain.lower().endswith(".zip") else [plain, plain + ".zip"]
        for shown, place in folders:
            for name in names:
                candidate = f"{place}/{_place(name)}"
                if candidate in self._places or (candidate.endswith(".zip") and candidate[:-4] in self._folders):
                    self.unread.append(
                        Unread(
                            entry.display,
                            f"an encrypted copy of {shown}{name}, which is read instead",
                            failure=False,
                            copy_read=True,
                        )
                    )
                    return True
        return False

    def _password_opens(self, entry: Entry, password: bytes, *, whole: bool) -> str:
        """ "" when the password opens the member, "bad password", or the reason
        the member is damaged. Reading to the end catches the one password in
        256 that passes the traditional cipher's own check: what it deciphers
        fails to inflate, or inflates to the wrong CRC."""
        if entry.protected == protected.GPG:
            return self._decrypt(entry, password)
        if entry.protected:
            with entry.open() as stream:
                if not protected.opens(entry.protected, stream, password):
                    return "bad password"
            self._unlock(entry, password)
            return ""
        try:
            with entry.open() as stream:
                while stream.read(1 << 20) and whole:
                    pass
            return ""
        except NotImplementedError as error:
            return f"damaged ZIP member: {error_text(error)}"
        except (RuntimeError, zip_aes.BadPassword, zlib.error):
            return "bad password"
        except zipfile.BadZipFile as error:
            return "bad password" if "CRC" in str(error) else f"damaged ZIP member: {error_text(error)}"
        except Exception as error:  # a member damaged in any other way is that member's reason
            return f"damaged ZIP member: {error_text(error)}"

    def _decrypt(self, entry: Entry, password: bytes) -> str:
        """Decrypts an OpenPGP file once, into the inventory's private folder,
        and reads it from there from now on."""
        self._make_temp_dir()
        handle, target = tempfile.mkstemp(dir=self._temp_dir)
        os.close(handle)
        os.unlink(target)  # gpg makes the file itself, private to the user
        try:
            with entry.open() as stream:
                openpgp.decrypt_to(stream, password, target)
        except openpgp.DecryptError as error:
            return "bad password" if "password" in str(error) else f"cannot be decrypted: {error}"
        except OSError as error:
            return f"cannot be decrypted: {error_text(error)}"
        except Exception as error:  # an archive member that cannot be read whole (a bad CRC) is that member's loss
            return f"damaged ZIP member: {error_text(error)}"
        entry.password = password
        entry._opener = lambda: open(target, "rb")
        return ""

    def _unlock(self, entry: Entry, password: bytes) -> None:
        """Opens a protected document with the password from now on."""
        # The entry as it was opens the locked bytes.
        locked, kind = replace(entry), entry.protected
        entry.password = password

        def opener() -> BinaryIO:
            with locked.open() as stream:
                return protected.unlocked(kind, stream, password)

        entry._opener = opener

    def _skip_encrypted(self, name: str) -> None:
        self.skipped_encrypted.append(name)
        self.warnings.append(f"Skipped password-protected file: {name}. Parsed other files")
        self.unread.append(Unread(name, "password-protected; skipped", failure=False))

    # -- reporting ------------------------------------------------------------
    def _unread(self, path: str, reason: str, *, archive: bool = False) -> None:
        self.unread.append(Unread(path, reason, archive=archive))
        self.warnings.append(f"Could not read {path}: {reason}")

    def mark_unread(self, entry: Entry, reason: str) -> None:
        self._unread(entry.display, reason)

    def warn(self, entry: Entry, text: str) -> None:
        """A file that was read, but not as it was written."""
        self.warnings.append(f"{entry.display}: {text}")

    def _make_temp_dir(self) -> None:
        """The private folder for copies, made on first use and locked at once."""
        if self._temp_dir:
            return
        self._temp_dir = tempfile.mkdtemp(prefix=NESTED_TEMP_PREFIX)
        self._temp_lock = os.open(os.path.join(self._temp_dir, NESTED_TEMP_LOCK), os.O_CREAT | os.O_WRONLY, 0o600)
        fcntl.flock(self._temp_lock, fcntl.LOCK_EX)

    def close(self) -> None:
        if self._temp_dir:
            shutil.rmtree(self._temp_dir, ignore_errors=True)
            self._temp_dir = ""
        if self._temp_lock >= 0:
            os.close(self._temp_lock)
            self._temp_lock = -1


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
