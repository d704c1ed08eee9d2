"""The process of a store's own that inserts the message rows built by the parse's workers."""

from __future__ import annotations

import os
import pickle
import queue
import signal
import sqlite3
import subprocess
import sys
import threading
from multiprocessing.connection import Connection
from pathlib import Path

from ..workers import die_with_parent, make_pipe, reuse_freed_memory
from .common import StoreError, connect, merge_evidence
from .message_rows import SEARCH_INSERT, held_identities, numbered_rows


# Messages read ahead by an inserting process, at most: rows come in bursts (a
# stretch of the page built by the workers at once) that a pipe cannot hold.
_QUEUED_INSERTS = 48


def serve_inserts() -> None:
    """The inserting process of a store (see `Inserter`): opens the store
    named first on standard input with a connection of its own, runs the
    writes that follow in order and, when told to end, commits, closes the
    store and answers the first failure it met (nothing after that ran).
    A thread reads what comes while the rows before it are inserted, so that
    the parse is not held up by a full pipe."""
    die_with_parent(int(sys.argv[1]))
    reuse_freed_memory()
    jobs, answers = Connection(0, writable=False), Connection(1, readable=False)
    waiting: queue.Queue[bytes | None] = queue.Queue(_QUEUED_INSERTS)

    def read() -> None:
        try:
            while True:
                waiting.put(jobs.recv_bytes())
        except (EOFError, OSError):  # the writer has gone without a word: nothing is kept
            waiting.put(None)

    threading.Thread(target=read, daemon=True).start()

    def next_message() -> tuple:
        data = waiting.get()
        if data is None:
            sys.exit(1)
        return pickle.loads(data)

    failure: BaseException | None = None
    next_row_id: int | None = None  # messages are numbered here from the first number given on
    try:
        path, statements = next_message()
        conn = connect(path)
        conn.create_function("zarvo_merge_evidence", 2, merge_evidence, deterministic=True)
        conn.execute("BEGIN")
        for statement in statements:
            conn.execute(statement)
    except sqlite3.Error as error:
        failure = error
    while True:
        message = next_message()
        if message[0] == "end":
            break
        if failure is not None:
            continue
        try:
            if message[0] == "commit":
                conn.execute("COMMIT")
                conn.execute("BEGIN")
            elif message[0] == "messages":
                _, first, sql, rows = message
                held = held_identities(conn, sql, rows)
                numbered, searched, next_row_id = numbered_rows(
                    rows, first if next_row_id is None else next_row_id, held
                )
                conn.executemany(sql, numbered)
                conn.executemany(SEARCH_INSERT, searched)
            else:
                conn.executemany(message[1], message[2])
        except Exception as error:  # answered at the end, where the writer raises it
            failure = error
    if failure is None:
        try:
            conn.execute("COMMIT")
            conn.close()
        except sqlite3.Error as error:
            failure = error
    try:
        answer = pickle.dumps(failure, pickle.HIGHEST_PROTOCOL)
    except Exception:  # a failure that does not pickle is told by its text
        answer = pickle.dumps(StoreError(f"{type(failure).__name__}: {failure}"), pickle.HIGHEST_PROTOCOL)
    answers.send_bytes(answer)


class Inserter:
    """A process of its own that writes a store's rows while the parse goes
    on. It is started afresh (not forked), after the writer has committed and
    closed its connection, and opens the file with its own; the writer opens
    the file again only after it has committed, closed and ended. So the file
    is never open in both, and no connection crosses from one process to the
    other. It shares the parse's process group, and the kernel ends it when
    the parse's process dies."""

    def __init__(self, path: Path, statements: list[str]):
        job_read, self._jobs_end, _ = make_pipe()
        answer_read, answer_write, _ = make_pipe()
        # The interpreter alone, as the back end runs (without writing
        # bytecode), with this package and the standard library.
        code = (
            "import sys; sys.path[:0] = [sys.argv.pop(2)]; "
            "from zarvo_backend.stores.inserter import serve_inserts; "
            "serve_inserts()"
        )
        package = str(Path(__file__).resolve().parents[2])
        try:
            self._process = subprocess.Popen(
                [sys.executable, "-I", "-S", "-B", "-c", code, str(os.getpid()), package],
                stdin=job_read,
                stdout=answer_write,
                close_fds=True,
            )
        except BaseException:
            os.close(self._jobs_end)
            os.close(answer_read)
            raise
        finally:
            os.close(job_read)
            os.close(answer_write)
        self._jobs = Connection(self._jobs_end, readable=False)
        self._answers = Connection(answer_read, writable=False)
        self.send((str(path), statements))

    def send(self, message: object) -> None:
        try:
            self._jobs.send_bytes(pickle.dumps(message, pickle.HIGHEST_PROTOCOL))
        except OSError:
            self.end()  # raises what stopped the process
            raise

    def end(self) -> None:
        """Waits for the process to complete the store's writes and end; raises the failure it met."""
        try:
            self._jobs.send_bytes(pickle.dumps(("end",), pickle.HIGHEST_PROTOCOL))
            failure = pickle.loads(self._answers.recv_bytes())
        except (EOFError, OSError):
            code = self._process.wait()
            failure = StoreError(
                "The process writing a store stopped ("
                + (f"killed by signal {-code})" if code < 0 else f"exit status {code})")
            )
        finally:
            self._close()
        if failure is not None:
            raise failure

    def kill(self) -> None:
        try:
            self._process.send_signal(signal.SIGKILL)
        finally:
            self._close()

    def _close(self) -> None:
        self._jobs.close()
        self._answers.close()
        self._process.wait()
