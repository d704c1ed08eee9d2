"""What a provider's reading of one unit keeps of its files: how each file's
rows cite it, the media item of a file, and the files it read, left unread
(with the reason) and warned of; and the rows built from a reader's items in
worker processes."""

from __future__ import annotations

import collections
from typing import Any, Callable

from ..events import Progress
from ..inputs import Entry
from ..profile import digest
from ..stores import source_label
from ..workers import Jobs, WorkerError, WorkerPool, builders, processes_beside
from . import UnitOutcome


class FileRead:
    """One file being read: how its rows cite it, by its section and the
    place the file lies at in the return."""

    def __init__(self, entry: Entry, root: str, kind: str, section: str):
        self.entry = entry
        self.kind = kind
        self.file = entry.name_in_return(root)
        self.section = section
        self.label = source_label(section, self.file)
        self.evidence = {
            "evidence_sources": [self.label],
            "source_locations": [{"file": self.file, "section": section}],
        }


def file_media_fields(entry: Entry, media_id: str, collection: str) -> dict[str, Any]:
    """The media item of a file of the return under the id given."""
    from .meta.parser import media_kind

    return {
        "media_id": media_id,
        "store_media_id": media_id,
        "source_name": entry.base_name,
        "archive_source": entry.archive_source,
        "archive_member": entry.name if entry.archive_source else "",
        "local_path": entry.local_path,
        "url": "",
        "size": entry.size,
        "from_url": False,
        "extension": entry.extension,
        "kind": media_kind(entry.extension),
        "collection": collection,
    }


def file_media_item(entry: Entry, root: str, prefix: str, collection: str) -> dict[str, Any]:
    """The media item of a file of the return, its id made from the place the
    file lies at in the return and its size."""
    media_id = f"{prefix}-media-" + digest(f"file:{entry.place_in_return(root)}|{entry.size}")[:24]
    return file_media_fields(entry, media_id, collection)


class ReturnReader:
    """What one unit's reading says of its files: those it read (and used),
    those it left unread with the reason, and its warnings."""

    def __init__(self, entries: list[Entry], root: str, progress: Progress):
        self.entries = entries
        self.root = root
        self.progress = progress
        self.parsed_inputs: list[str] = []
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.warnings: list[str] = []

    def outcome(
        self, profiles: list[dict[str, Any]], email_evidence_groups: list[dict[str, Any]] | None = None
    ) -> UnitOutcome:
        return UnitOutcome(
            profiles=profiles,
            parsed_inputs=self.parsed_inputs,
            used=set(self.used),
            unread=self.unread,
            warnings=self.warnings,
            email_evidence_groups=email_evidence_groups or [],
        )


# Files of a reader's rows, from so many bytes together on, have their rows built in worker processes.
APART_BYTES = 4 << 20
_AWAITED = object()  # the result of a run a worker builds, not read yet

# Items to a job of the workers: a job's result (a thousand message rows,
# about a megabyte) still leaves room in a worker's pipe for the one behind it.
JOB_ITEMS = 1000


class BuiltApart:
    """Rows built from the items a reader gives, by `function(context, items)`
    (a module-level function of nothing but what it is given), in worker
    processes while the reader goes on when its files are of `size` bytes
    together, from APART_BYTES on, else here as the items come. The result of each run of
    items with the same tag (at most `job_items` of them, JOB_ITEMS unless given) goes to
    `take(result, tag)`, in the order the items were given. While the workers
    hold all the jobs they may, a run is built here rather than waited for
    (with few cores the reading alone leaves this process idle for long). A
    worker that stops or fails costs nothing: its items and those after it
    are built here, and `warn` is told. Rows for a message store (`messages`)
    leave a core to the store's inserting process."""

    def __init__(
        self,
        function: Callable[[Any, list], Any],
        context: Any,
        take: Callable[[Any, Any], None],
        *,
        size: int,
        warn: Callable[[str], None],
        job_items: int = 0,
        messages: bool = False,
    ):
        self._function, self._context, self._take, self._warn = function, context, take, warn
        self._broken = False  # whether taking a result failed
        self._job_items = job_items or JOB_ITEMS
        self._items: list = []
        self._tag: Any = None
        self._pool: WorkerPool | None = None
        self._jobs: Jobs | None = None
        # The runs not yet taken, in order: their items, tag, and result when it was built here, else _AWAITED.
        self._sent: collections.deque[tuple[list, Any, Any]] = collections.deque()
        count = (builders(processes_beside()) if messages else processes_beside()) if size >= APART_BYTES else 0
        if count > 0:
            try:
                self._pool = WorkerPool(count)
                self._jobs = self._pool.jobs(function, context)
            except OSError as error:  # no processes to be had: the rows are built here
                self._failed(WorkerError(f"worker processes could not be started ({error.strerror or error})"))

    def __enter__(self) -> "BuiltApart":
        return self

    def __exit__(self, kind, _error, _trace) -> None:
        """The rest is built and taken (see `close`), also after a fault of the
        reading: the items given before it are kept, as they would have been
        one by one; after a fault of taking them, or an interruption, the
        workers are ended and nothing more is taken."""
        try:
            if kind is None or (issubclass(kind, Exception) and not self._broken):
                self.close()
        finally:
            self.abort()

    def add(self, item: Any, tag: Any) -> None:
        if self._items and tag is not self._tag:
            self._send()
        self._tag = tag
        self._items.append(item)
        if len(self._items) >= self._job_items:
            self._send()

    def flush(self) -> None:
        """Builds and takes every item given so far."""
        if self._items:
            self._send()
        try:
            while self._jobs is not None and self._jobs:
                self._taken(self._jobs.result())
        except WorkerError as error:
            self._failed(error)

    def close(self) -> None:
        """Builds and takes the rest, and ends the workers."""
        self.flush()
        self.abort()

    def abort(self) -> None:
        """Ends the workers; what they were building is dropped."""
        if self._pool is not None:
            self._pool.close()
        self._pool = self._jobs = None
        self._sent.clear()

    def _send(self) -> None:
        items, tag, self._items = self._items, self._tag, []
        if self._jobs is None:
            self._give(self._function(self._context, items), tag)
            return
        try:
            while self._jobs.answered():
                self._taken(self._jobs.result())
            # One run at a time is built here behind the workers' (its result waits for theirs).
            if self._jobs.full() and self._sent and self._sent[-1][2] is _AWAITED:
                self._sent.append((items, tag, self._function(self._context, items)))
                return
            for result in self._jobs.send(items):
                self._taken(result)
            self._sent.append((items, tag, _AWAITED))
        except WorkerError as error:
            self._sent.append((items, tag, _AWAITED))
            self._failed(error)

    def _taken(self, result: Any) -> None:
        """A worker's result, given with the results built here up to the next run a worker builds."""
        _items, tag, _ = self._sent.popleft()
        self._give(result, tag)
        while self._sent and self._sent[0][2] is not _AWAITED:
            _items, tag, built = self._sent.popleft()
            self._give(built, tag)

    def _give(self, result: Any, tag: Any) -> None:
        try:
            self._take(result, tag)
        except BaseException:
            self._broken = True
            raise

    def _failed(self, error: WorkerError) -> None:
        redo = list(self._sent)
        self.abort()
        self._warn(f"the rows were built in one process from some point on: {error}; nothing was left out.")
        for items, tag, built in redo:
            self._give(self._function(self._context, items) if built is _AWAITED else built, tag)
