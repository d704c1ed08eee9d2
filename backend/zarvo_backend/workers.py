"""A small pool of forked worker processes for work that needs nothing of the
parse's state but what it is given: a module-level function, a context and
chunks of items, whose results come back in the order the chunks were given.

Workers are forked from the back end's process, so they share its process
group (the program stops a parse by stopping the group) and are also killed
by the kernel when the back end dies, however it dies. They never open a
store or write to standard output: what they return is applied by the back
end's own process, in order (the rows of a message store are handed on to
the store's inserting process, see stores/inserter.py), so a parse stopped
part way leaves nothing but the stores it had not yet completed.
"""

from __future__ import annotations

import collections
import ctypes
import fcntl
import gc
import marshal
import os
import pickle
import signal
import sys
import traceback
from contextlib import contextmanager
from multiprocessing.connection import Connection
from typing import Any, Callable, Iterable, Iterator

# Pipes are made this big where the system allows, so that a worker's results
# wait in its pipe while those of the workers before it are read, and it goes
# on with its next job.
_PIPE_BYTES = 1 << 20
# Jobs sent to a worker and not yet answered, at most.
_QUEUED_JOBS = 3
_PR_SET_PDEATHSIG = 1
# The C library's allocator gives a block from this size on pages of its own,
# handed back once freed; and it hands back the free end of its heap once that
# is this big. Left to its own rules, every job's bytes and results (megabytes
# each) were new pages to fault in, on both sides of the pipe: up to a tenth of
# a parse's processor time.
_M_TRIM_THRESHOLD, _M_MMAP_THRESHOLD = -1, -3
_OWN_PAGES_BYTES = 4 << 20
_KEPT_FREE_BYTES = 16 << 20


def make_pipe() -> tuple[int, int, int]:
    """A pipe's two ends and the bytes its buffer holds."""
    read, write = os.pipe()
    try:
        fcntl.fcntl(write, fcntl.F_SETPIPE_SZ, _PIPE_BYTES)
    except OSError:
        pass
    return read, write, fcntl.fcntl(write, fcntl.F_GETPIPE_SZ)


class WorkerError(RuntimeError):
    """A worker stopped or could not do its job; the job is the caller's to redo."""


def available_cores() -> int:
    """How many cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def inserts_apart() -> bool:
    """Whether the rows workers build for a message store are inserted by a
    process of their own (see stores.MessageStoreWriter), which is then one
    of the processes beside the parse: where it has a core beside the parse
    and a worker."""
    return available_cores() > 2


def processes_beside() -> int:
    """Processes a parse runs beside its own: one for each other core it may run on, at most 8."""
    return min(available_cores() - 1, 8)


def builders(processes: int) -> int:
    """Of `processes` beside the parse, those that build rows: one of them is
    the message store's inserting process where there is one (see inserts_apart)."""
    return processes - 1 if processes > 1 and inserts_apart() else processes


@contextmanager
def collector_paused() -> Iterator[None]:
    """Holds off the cycle collector through a bulk read: its rows, events
    and batches form no cycles, so each pass of it over the young objects is
    time lost on every row. Workers forked inside inherit the pause. The
    collector runs again, as it was, once the read ends however it ends."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


def reuse_freed_memory() -> None:
    """Has this process (and those it forks later) reuse the memory of the
    blocks it frees rather than hand it back to the system at once (see
    _OWN_PAGES_BYTES): the price is up to _KEPT_FREE_BYTES held free."""
    try:
        libc = ctypes.CDLL(None)
        libc.mallopt(_M_MMAP_THRESHOLD, _OWN_PAGES_BYTES)
        libc.mallopt(_M_TRIM_THRESHOLD, _KEPT_FREE_BYTES)
    except (OSError, AttributeError):  # another C library: its own rules
        pass


def die_with_parent(parent: int) -> None:
    """Asks the kernel to kill this process when `parent`, the process that started it, dies."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:  # the parent died before the call above took effect
        os._exit(1)


def _serve(jobs: Connection, results: Connection) -> None:
    # The last job's function, context and whether its data is plain (see Jobs), and their pickle.
    task, function, context, plain = b"", None, None, False
    while True:
        try:
            data = jobs.recv_bytes()
        except EOFError:
            return
        try:
            job_task, chunk = pickle.loads(data)
            if job_task != task:
                function, context, plain = pickle.loads(job_task)
                task = job_task
            value = function(context, marshal.loads(chunk) if plain else chunk)
            answer = ("ok", marshal.dumps(value) if plain else value)
        except BaseException:  # the job's failure is reported; the worker stays for the next one
            answer = ("error", traceback.format_exc(limit=8))
        results.send_bytes(pickle.dumps(answer, pickle.HIGHEST_PROTOCOL))


class _Worker:
    __slots__ = ("pid", "jobs", "results", "room", "pending")

    def __init__(self, pid: int, jobs: Connection, results: Connection, room: int):
        self.pid = pid
        self.jobs = jobs
        self.results = results
        self.room = room  # the bytes the job pipe holds
        self.pending: list[int] = []  # sizes of the jobs sent whose results are not read yet

    def takes(self, size: int) -> bool:
        """Whether a job of `size` bytes can be sent without waiting: the worker
        is idle, or the job fits in its pipe beside every job it has not answered
        (which is more than what its pipe may still hold of them)."""
        return not self.pending or (len(self.pending) < _QUEUED_JOBS and sum(self.pending) + size + 64 <= self.room)


class Jobs:
    """Jobs of one function and context given to a pool's workers in turn, as
    many at once as their pipes hold, and their results read back in the order
    the jobs were given (see WorkerPool.jobs). A worker that stops or fails
    raises WorkerError for its job, after the results of the jobs before it.
    With `plain`, the chunks and results are plain data (texts, numbers,
    None, and tuples, lists and dicts of them), which cross as their marshal:
    about twice as fast to write and quicker to read than their pickle."""

    def __init__(self, pool: "WorkerPool", function: Callable[[Any, Any], Any], context: Any, plain: bool = False):
        self._pool = pool
        self._plain = plain
        # The function and context are pickled once; each job holds their pickle.
        self._task = pickle.dumps((function, context, plain), pickle.HIGHEST_PROTOCOL)
        self._sent = 0
        self._order: collections.deque[_Worker] = collections.deque()  # the worker of each job not yet read

    def __len__(self) -> int:
        """The jobs given whose results are not read yet."""
        return len(self._order)

    def full(self) -> bool:
        """Whether the next job would wait for room: its worker holds as many
        jobs as it may, or a job the size of the last it was given would not
        fit in its pipe beside them."""
        workers = self._pool._workers
        if not workers:
            return False
        worker = workers[self._sent % len(workers)]
        return bool(worker.pending) and not worker.takes(worker.pending[-1])

    def answered(self) -> bool:
        """Whether the result of the oldest job not yet read is there to be read."""
        return bool(self._order) and self._order[0].results.poll()

    def send(self, chunk: Any, idle: Callable[[], bool] | None = None) -> Iterator[Any]:
        """Gives the job of `chunk` to the next worker; yields the results that
        must be read first, oldest first, for it to have room."""
        workers = self._pool._workers
        if not workers:
            raise WorkerError("the worker processes were closed")
        worker = workers[self._sent % len(workers)]
        job = pickle.dumps((self._task, marshal.dumps(chunk) if self._plain else chunk), pickle.HIGHEST_PROTOCOL)
        while not worker.takes(len(job)):
            yield self.result(idle)
        try:
            worker.jobs.send_bytes(job)
        except OSError as error:
            # A closed pipe only says the worker has gone: its end says why.
            raise WorkerError(f"a worker process stopped ({self._pool._exit_of(worker)})") from error
        worker.pending.append(len(job))
        self._order.append(worker)
        self._sent += 1

    def result(self, idle: Callable[[], bool] | None = None) -> Any:
        """The result of the oldest job not yet read; while it is not there,
        `idle()` is called as long as it returns True (it did some work)."""
        worker = self._order.popleft()
        if idle is not None:
            while not worker.results.poll() and idle():
                pass
        try:
            status, value = pickle.loads(worker.results.recv_bytes())
        except (EOFError, OSError) as error:
            raise WorkerError(f"a worker process stopped ({self._pool._exit_of(worker)})") from error
        worker.pending.pop(0)
        if status != "ok":
            raise WorkerError(f"a worker process failed: {value.strip().splitlines()[-1]}")
        return marshal.loads(value) if self._plain else value


class WorkerPool:
    def __init__(self, count: int):
        self._workers: list[_Worker] = []
        parent = os.getpid()
        reuse_freed_memory()
        sys.stdout.flush()
        sys.stderr.flush()
        try:
            for _ in range(count):
                job_read, job_write, room = make_pipe()
                result_read, result_write, _ = make_pipe()
                pid = os.fork()
                if pid == 0:  # the worker
                    code = 0
                    try:
                        die_with_parent(parent)
                        devnull = os.open(os.devnull, os.O_WRONLY)
                        os.dup2(devnull, 1)
                        for worker in self._workers:  # the other workers' pipes are not this one's to hold
                            worker.jobs.close()
                            worker.results.close()
                        os.close(job_write)
                        os.close(result_read)
                        _serve(Connection(job_read, writable=False), Connection(result_write, readable=False))
                    except BaseException:
                        code = 1
                    finally:
                        os._exit(code)
                os.close(job_read)
                os.close(result_write)
                self._workers.append(
                    _Worker(pid, Connection(job_write, readable=False), Connection(result_read, writable=False), room)
                )
        except BaseException:
            self.close()
            raise

    def __len__(self) -> int:
        return len(self._workers)

    def jobs(self, function: Callable[[Any, Any], Any], context: Any, plain: bool = False) -> "Jobs":
        """Jobs of `function(context, chunk)`, sent as they are given and answered in that order (see Jobs)."""
        return Jobs(self, function, context, plain)

    def map(
        self,
        function: Callable[[Any, Any], Any],
        context: Any,
        chunks: Iterable[Any],
        idle: Callable[[], bool] | None = None,
        share: bool = False,
    ) -> Iterator[Any]:
        """`function(context, chunk)` of every chunk, in the chunks' order (taken from `chunks` as the workers
        have room for them). A worker that stops or fails raises WorkerError for its chunk, after the results
        of the chunks before it; the pool is then closed. While a result is not there yet, `idle()` is called
        as long as it returns True (it did some work); then, with `share`, where the workers hold all the jobs
        they may (`Jobs.full`), this process does the next chunk itself rather than wait."""
        jobs = self.jobs(function, context)
        # For each chunk given whose result is not yielded yet, in order: None
        # for a job sent, else a list holding the result of a chunk done here.
        # One done here always has a job before it.
        given: collections.deque[list | None] = collections.deque()

        def taken(result: Any) -> Iterator[Any]:
            """The oldest job's result, then those of the chunks done here up to the next job."""
            given.popleft()
            yield result
            while given and given[0] is not None:
                yield given.popleft()[0]

        try:
            for chunk in chunks:
                here = False
                while share and not here and jobs.full():
                    if jobs.answered():
                        yield from taken(jobs.result())
                    elif idle is None or not idle():
                        here = True
                if here:
                    given.append([function(context, chunk)])
                    continue
                for result in jobs.send(chunk, idle):
                    yield from taken(result)
                given.append(None)
            while jobs:
                yield from taken(jobs.result(idle))
        except BaseException:
            # What is still under way cannot be told apart from what comes next: start afresh.
            self.close()
            raise

    def _exit_of(self, worker: _Worker) -> str:
        try:
            pid, status = os.waitpid(worker.pid, 0)
        except ChildProcessError:
            return "its end was not seen"
        worker.pid = 0
        if os.WIFSIGNALED(status):
            return f"killed by signal {os.WTERMSIG(status)}"
        return f"exit status {os.waitstatus_to_exitcode(status)}"

    def close(self) -> None:
        """Ends every worker and waits for it."""
        workers, self._workers = self._workers, []
        for worker in workers:
            for end in (worker.jobs, worker.results):
                try:
                    end.close()
                except OSError:
                    pass
        for worker in workers:
            if worker.pid:
                try:
                    os.kill(worker.pid, signal.SIGKILL)
                    os.waitpid(worker.pid, 0)
                except (ProcessLookupError, ChildProcessError):
                    pass
