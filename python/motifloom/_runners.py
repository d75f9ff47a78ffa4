"""Where the problems of a batch run: on this thread, on worker processes, or on an executor (a
Dask cluster's among them), behind one interface, so that the batch handles a stop, Ctrl-C, a
lost scheduler and the problems not run once for all of them."""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
import time
import warnings
from collections.abc import Callable
from concurrent.futures import Executor, Future
from typing import TYPE_CHECKING, Any

from ._cpus import available_cpus

if TYPE_CHECKING:
    from multiprocessing.context import BaseContext

    from ._progress import Watch

__all__ = [
    "GUARD_NEEDED",
    "INTERRUPTED",
    "NOT_RUN",
    "NO_WORKER_SECONDS",
    "STOP_SIGNALS",
    "NotRun",
    "Runner",
    "StopSignal",
    "Task",
    "pool_context",
    "runner_for",
]

GUARD_NEEDED = (
    "worker processes could not start because they re-run this script's top level: "
    'call assemble_many under `if __name__ == "__main__":`'
)

#: The `Failure.error` of a problem that was not run, and the message when Ctrl-C kept it back.
NOT_RUN = "NotRun"
INTERRUPTED = "not run: the batch was interrupted"

#: What stops a batch as Ctrl-C does, where the platform has them.
STOP_SIGNALS = tuple(name for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name))

#: Seconds without a live worker on a Dask scheduler before a warning says so.
NO_WORKER_SECONDS = 30.0


# One run: a function of the package that a worker can import (a problem's `run`, a shuffle's
# `run_control`) and its arguments; the runner adds what its workers may use (threads, progress).
Task = tuple[Callable[..., Any], tuple[Any, ...]]


class NotRun(Exception):
    """Raised by a worker that was asked to stop before its problem started."""


class StopSignal(KeyboardInterrupt):
    """A stop signal other than Ctrl-C (SIGTERM, SIGHUP), raised where Ctrl-C raises
    KeyboardInterrupt, so that what ends saying so can exit with its status."""

    def __init__(self, signum: int) -> None:
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Runner:
    """What a batch needs of the place its problems run."""

    #: Threads each problem's engine may use; workers side by side already fill the cores.
    threads = 1
    #: Problems handed over at once: enough to keep every worker busy.
    window = 1
    #: The problem runs when handed over, on this thread: the next one is handed over only once
    #: the caller has the outcome before it.
    here = False
    #: What the runs watch where they run in this process: set, they stop with their answers.
    stop: Any = None
    #: Cancelling a handed-over run also ends it where it runs (a Dask task's): after Ctrl-C the
    #: runs are left to stop with their answers, or to refuse to start, on their own.
    cancel_ends_runs = False
    #: Seconds the running problems have after Ctrl-C to answer before they count as not run;
    #: None where an answer that cannot come breaks its future (a worker process that died).
    answer_within: float | None = None

    def start(self) -> None:
        """Before the progress bar's thread starts: forked workers must be made before it."""

    def submit(self, task: Task, watch: Watch | None) -> Future[Any]:
        raise NotImplementedError

    def interrupt(self) -> bool:
        """The first Ctrl-C: asks the running problems to stop. True when they will still answer
        (stopped with their best so far); False when what has not finished is lost."""
        return False

    def lost(self) -> str | None:
        """Why no problem can run here any more, once that is so."""
        return None

    def check(self) -> None:
        """Called about twice a second while the batch waits, to warn of what stalls it."""

    def fatal(self, exc: BaseException, answered: bool) -> BaseException | None:
        """What to raise instead of recording ``exc`` as a problem's failure, if anything."""
        return None

    def close(self, finished: bool) -> None:
        """Finished: the runner is done with. Otherwise interrupted or abandoned: end its work."""


class _Here(Runner):
    """On this thread, each problem as it is handed over; its engine's sides on two threads."""

    threads = 2
    here = True

    def submit(self, task: Task, watch: Watch | None) -> Future[Any]:
        future: Future[Any] = Future()
        if watch is not None:
            watch.start()
        try:
            function, args = task
            future.set_result(function(*args, threads=self.threads, progress=watch, stop=self.stop))
        except Exception as exc:
            future.set_exception(exc)
        return future


# In a worker process: stop requests seen, and whether a problem is running. Workers leave
# Ctrl-C to the batch, which asks each of them once to stop (SIGUSR1), whether the terminal sent
# Ctrl-C to the whole group or to it alone. A worker waiting for work takes the request quietly
# and runs nothing more; a running problem stops with its answer.
_signals = 0
_solving = False


def _worker_signal(signum: int, frame: Any) -> None:
    global _signals
    _signals += 1
    if _solving:
        raise KeyboardInterrupt


_PR_SET_PDEATHSIG = 1


def _gone(parent: int) -> bool:
    try:
        os.kill(parent, 0)
    except ProcessLookupError:
        return True
    except OSError:
        pass  # there, but another user's: not ours any more either, yet let it be
    return False


def _die_with(parent: int) -> None:
    """Ends this worker as soon as the batch's process ends, however it ends (SIGKILL included),
    so that no worker computes on for nobody. On Linux the kernel sends a signal when our parent
    ends, if that is the batch's process (a forked worker). Otherwise (a forkserver's worker: the
    forkserver outlives the batch while its workers live) a thread looks for the batch's process
    five times a second."""
    if sys.platform.startswith("linux") and os.getppid() == parent:
        with contextlib.suppress(OSError, AttributeError):
            import ctypes

            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        # The batch's process may have ended before the signal was asked for.
        if os.getppid() != parent:
            os._exit(1)
        return

    def watch() -> None:
        while not _gone(parent):
            time.sleep(0.2)
        os._exit(1)

    threading.Thread(target=watch, name="motifloom-parent-watch", daemon=True).start()


def _in_worker(parent: int) -> None:
    _die_with(parent)
    # The batch's process answers these for the whole batch, asking each worker to stop; sent
    # to the whole group (a terminal, a service manager), they would end the workers' answers.
    for name in STOP_SIGNALS:
        signal.signal(getattr(signal, name), signal.SIG_IGN)
    if hasattr(signal, "SIGUSR1"):
        signal.signal(signal.SIGUSR1, _worker_signal)


def _work(function: Callable[..., Any], *args: Any, **kwargs: Any) -> Any:
    global _solving
    if _signals:
        raise NotRun
    _solving = True
    try:
        return function(*args, **kwargs)
    finally:
        _solving = False


def pool_context() -> BaseContext:
    """How worker processes start.

    Forked workers start at once and never re-run the calling script, so a script works without
    a ``__main__`` guard. Forking is safe only while no other thread could hold a lock the child
    inherits, so with threads running (and off Linux) workers start clean with forkserver or
    spawn, which re-run the script's top level and so need the guard.
    """
    import multiprocessing

    methods = multiprocessing.get_all_start_methods()
    if sys.platform.startswith("linux") and "fork" in methods and threading.active_count() == 1:
        return multiprocessing.get_context("fork")
    return multiprocessing.get_context("forkserver" if "forkserver" in methods else "spawn")


def _from_script() -> bool:
    return getattr(sys.modules.get("__main__"), "__file__", None) is not None


class _Processes(Runner):
    """On worker processes of our own, which Ctrl-C asks to stop with their answers."""

    def __init__(self, workers: int) -> None:
        from concurrent.futures import ProcessPoolExecutor

        context = pool_context()
        self.forked = context.get_start_method() == "fork"
        self.window = 4 * workers
        self.pool = ProcessPoolExecutor(
            workers, mp_context=context, initializer=_in_worker, initargs=(os.getpid(),)
        )

    def submit(self, task: Task, watch: Watch | None) -> Future[Any]:
        function, args = task
        try:
            return self.pool.submit(_work, function, *args, threads=self.threads)
        except Exception as exc:
            if self.fatal(exc, False) is not None:
                raise RuntimeError(GUARD_NEEDED) from exc
            raise

    def interrupt(self) -> bool:
        if not hasattr(signal, "SIGUSR1"):
            return False
        for process in list((getattr(self.pool, "_processes", None) or {}).values()):
            with contextlib.suppress(OSError, AttributeError):
                os.kill(process.pid, signal.SIGUSR1)
        return True

    def fatal(self, exc: BaseException, answered: bool) -> BaseException | None:
        # A pool that breaks before any answer never started: spawned workers that re-ran the script.
        process = sys.modules.get("concurrent.futures.process")
        broken = process is not None and isinstance(exc, process.BrokenProcessPool)
        if broken and not self.forked and not answered and _from_script():
            return RuntimeError(GUARD_NEEDED)
        return None

    def close(self, finished: bool) -> None:
        if finished:
            self.pool.shutdown(wait=True)
            return
        # Interrupted or abandoned: the workers' problems are of no use to anyone.
        # SIGKILL: the workers leave SIGTERM to the batch.
        kill = getattr(self.pool, "kill_workers", None)  # Python 3.14 and later
        if kill is not None:
            kill()
            return
        # Before shutdown, which forgets the processes; after it, nothing waits for their work.
        for process in list((getattr(self.pool, "_processes", None) or {}).values()):
            process.kill()
        # Quick with the workers gone; a pool's thread left running would make the next batch
        # take the running threads for a reason not to fork.
        self.pool.shutdown(wait=True, cancel_futures=True)


class _Executor(Runner):
    """On the caller's executor. Its size is unknown (a cluster may be large), and futures are
    cheap to hold; what runs there can be asked to stop with its answer only on threads of this
    process."""

    window = 256

    def __init__(self, executor: Executor) -> None:
        from concurrent.futures import ThreadPoolExecutor

        self.executor = executor
        if isinstance(executor, ThreadPoolExecutor):
            self.stop = threading.Event()

    def submit(self, task: Task, watch: Watch | None) -> Future[Any]:
        function, args = task
        if self.stop is None:
            return self.executor.submit(function, *args, threads=self.threads)
        return self.executor.submit(function, *args, threads=self.threads, stop=self.stop)

    def interrupt(self) -> bool:
        if self.stop is None:
            return False
        self.stop.set()
        return True


class _Threads(_Executor):
    """On threads of our own, where this process may not start processes: a daemonic worker of
    another pool (multiprocessing's, joblib's, a Dask worker's). The core lets go of the
    interpreter's lock, so the threads share the cores as processes would."""

    def __init__(self, workers: int) -> None:
        from concurrent.futures import ThreadPoolExecutor

        super().__init__(ThreadPoolExecutor(workers, thread_name_prefix="motifloom-batch"))
        self.window = 4 * workers

    def close(self, finished: bool) -> None:
        self.executor.shutdown(wait=finished, cancel_futures=True)


def _daemonic() -> bool:
    """True in a daemonic process, which multiprocessing lets start no process of its own."""
    multiprocessing = sys.modules.get("multiprocessing")
    return multiprocessing is not None and bool(multiprocessing.current_process().daemon)


def _warn(message: str) -> None:
    warnings.warn(message, RuntimeWarning, stacklevel=2)


def runner_for(jobs: int | None, executor: Executor | None, notice: Callable[[str], None] = _warn) -> Runner:
    """The runner of a batch: ``executor`` if given (a Dask client's is known as one), else
    ``jobs`` worker processes (every CPU this process may use by default), or this thread for
    one; threads where this process may not start processes."""
    if executor is not None:
        client = getattr(executor, "_client", None)
        if type(executor).__module__.startswith("distributed") and client is not None:
            from ._dask import Dask

            return Dask(executor, client, notice)
        return _Executor(executor)
    workers = jobs or available_cpus()
    if workers == 1:
        return _Here()
    if _daemonic():
        notice(
            f"this is a daemonic process, which may not start processes of its own: "
            f"the batch runs on {workers} threads instead"
        )
        return _Threads(workers)
    return _Processes(workers)
