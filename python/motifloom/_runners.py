"""Where the problems of a batch run: on this thread, on worker processes, or on an executor (a
Dask cluster's among them), behind one interface, so that the batch handles a stop, Ctrl-C, a
lost scheduler and the problems not run once for all of them."""

from __future__ import annotations

import contextlib
import math
import os
import signal
import sys
import threading
import time
import warnings
from collections.abc import Callable
from concurrent.futures import Executor, Future, InvalidStateError
from typing import TYPE_CHECKING, Any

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
    "available_cpus",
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


#: Seconds between a Dask task's looks at its batch's stop: each look is a round trip to the
#: scheduler, and the core asks far more often than that.
DASK_LOOK_SECONDS = 0.25


class _DaskStop:
    """A batch's stop as its tasks on a Dask cluster see it: an event on the scheduler, named for
    the batch. Once set it stays set."""

    def __init__(self, name: str) -> None:
        self.name = name
        self.look: list[Any] | None = None  # its entry in `_looks`, once on a worker

    def __reduce__(self) -> tuple[Any, ...]:
        return (_DaskStop, (self.name,))

    def is_set(self) -> bool:
        look = self.look
        if look is None:
            return False
        event, seen, next_look = look
        now = time.monotonic()
        if seen or now < next_look:
            return bool(seen)
        look[2] = now + DASK_LOOK_SECONDS
        with contextlib.suppress(Exception):  # out of reach: the batch's side handles that
            look[1] = bool(event.is_set())
        return bool(look[1])


# On a Dask worker, per batch: its event, whether it was seen set, and when to look again. The
# batch's tasks there share one, so that a short task costs no round trip of its own.
_looks: dict[str, list[Any]] = {}


def _dask_work(function: Callable[..., Any], *args: Any, stop: _DaskStop, **kwargs: Any) -> Any:
    look = _looks.get(stop.name)
    if look is None:
        # On the task's own thread, where the worker's client is found; the engine may poll
        # from threads of its own.
        from distributed import Event, get_client

        if len(_looks) >= 64:
            _looks.clear()  # batches long gone; a running task keeps its own entry
        event = Event(stop.name, client=get_client())  # type: ignore[no-untyped-call]
        look = _looks[stop.name] = [event, False, 0.0]
    stop.look = look
    if stop.is_set():
        return _REFUSED
    return function(*args, stop=stop, **kwargs)


#: What a Dask task answers when its batch was stopped before it started: an exception would
#: fill the workers' logs with a failure for every problem of the batch.
_REFUSED = "motifloom: not started"


def _relay(task: Future[Any]) -> Future[Any]:
    """The task's future as the batch sees it: a refused task raises NotRun, and cancelling it
    cancels the task."""
    future: Future[Any] = Future()

    def done(task: Future[Any]) -> None:
        with contextlib.suppress(InvalidStateError):  # cancelled meanwhile
            if task.cancelled():
                future.cancel()
            elif task.exception() is not None:
                future.set_exception(task.exception())
            elif task.result() == _REFUSED:
                future.set_exception(NotRun())
            else:
                future.set_result(task.result())

    def cancelled(future: Future[Any]) -> None:
        if future.cancelled():
            task.cancel()

    future.add_done_callback(cancelled)
    task.add_done_callback(done)
    return future


class _Dask(_Executor):
    """On a Dask cluster: a scheduler that goes away ends the batch, and a scheduler without a
    live worker is warned of. Ctrl-C sets the batch's event on the scheduler: the running tasks
    stop with their answers, the others refuse to start."""

    cancel_ends_runs = True
    answer_within = 3.0

    def __init__(self, executor: Executor, client: Any, notice: Callable[[str], None]) -> None:
        import uuid

        super().__init__(executor)
        # Left set after Ctrl-C: a task whose future was given up on still stops soon.
        self.flag = _DaskStop(f"motifloom-stop-{uuid.uuid4().hex}")
        self.client = client
        self.notice = notice
        self.address = getattr(getattr(client, "scheduler", None), "address", None) or "its address"
        self.idle_since: float | None = None
        self.warned = False
        self.next_look = 0.0

    def lost(self) -> str | None:
        if self.client.status in ("running", "newly-created"):
            return None
        return f"lost the Dask scheduler at {self.address}"

    def submit(self, task: Task, watch: Watch | None) -> Future[Any]:
        function, args = task
        return _relay(self.executor.submit(_dask_work, function, *args, threads=self.threads, stop=self.flag))

    def interrupt(self) -> bool:
        if self.lost() is not None:
            return False
        try:
            set_event = self.client.scheduler.event_set
            self.client.sync(set_event, name=self.flag.name, callback_timeout=self.answer_within)
        except Exception:
            return False
        return True

    def check(self) -> None:
        now = time.monotonic()
        if self.warned or now < self.next_look or self.lost() is not None:
            return
        self.next_look = now + 2.0
        try:
            workers = len(self.client.nthreads())
        except Exception:
            return
        if workers:
            self.idle_since = None
        elif self.idle_since is None:
            self.idle_since = now
        elif now - self.idle_since >= NO_WORKER_SECONDS:
            self.warned = True
            self.notice(
                f"no live Dask worker at {self.address} for {NO_WORKER_SECONDS:.0f} s; "
                "the batch waits for one"
            )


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


def _cgroup_quota(root: str, proc: str) -> float | None:
    """The CPUs a cgroup's quota allows this process (v2 ``cpu.max``, v1 ``cpu.cfs_quota_us``
    over ``cpu.cfs_period_us``), the tightest of its own group and those above it; None without one."""
    try:
        with open(os.path.join(proc, "self", "cgroup"), encoding="utf-8") as lines:
            groups = [line.rstrip("\n").split(":", 2) for line in lines]
    except OSError:
        return None
    places: list[tuple[str, str]] = []  # (folder of the hierarchy, group's path in it)
    for group in groups:
        if len(group) != 3:
            continue
        _, controllers, path = group
        if controllers == "":
            places.append((root, path))
        elif "cpu" in controllers.split(","):
            places += [(os.path.join(root, name), path) for name in ("cpu", "cpu,cpuacct", "cpuacct,cpu")]
    quotas = []
    for folder, path in places:
        # A container sees its own group as the hierarchy's root, with the host's path in cgroup.
        parts = [p for p in path.split("/") if p]
        for depth in range(len(parts), -1, -1):
            quota = _quota_in(os.path.join(folder, *parts[:depth]))
            if quota is not None:
                quotas.append(quota)
    return min(quotas, default=None)


def _quota_in(folder: str) -> float | None:
    def read(name: str) -> list[str] | None:
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                return file.read().split()
        except OSError:
            return None

    words = read("cpu.max")
    if words is not None and len(words) == 2 and words[0] != "max":
        return _ratio(words[0], words[1])
    quota, period = read("cpu.cfs_quota_us"), read("cpu.cfs_period_us")
    if quota and period:
        return _ratio(quota[0], period[0])
    return None


def _ratio(quota: str, period: str) -> float | None:
    try:
        value = int(quota) / int(period)
    except (ValueError, ZeroDivisionError):
        return None
    return value if value > 0 else None  # -1: no quota


def available_cpus(root: str = "/sys/fs/cgroup", proc: str = "/proc") -> int:
    """The CPUs this process may use: those its affinity allows, fewer when a cgroup's quota
    gives it less time than that (a quota of 1.5 CPUs is 2 workers: the half still counts)."""
    getaffinity = getattr(os, "sched_getaffinity", None)
    cpus = len(getaffinity(0)) if getaffinity is not None else (os.cpu_count() or 1)
    quota = _cgroup_quota(root, proc) if sys.platform.startswith("linux") else None
    if quota is not None:
        cpus = min(cpus, math.ceil(quota))
    return max(cpus, 1)


def _warn(message: str) -> None:
    warnings.warn(message, RuntimeWarning, stacklevel=2)


def runner_for(jobs: int | None, executor: Executor | None, notice: Callable[[str], None] = _warn) -> Runner:
    """The runner of a batch: ``executor`` if given (a Dask client's is known as one), else
    ``jobs`` worker processes (every CPU this process may use by default), or this thread for
    one; threads where this process may not start processes."""
    if executor is not None:
        client = getattr(executor, "_client", None)
        if type(executor).__module__.startswith("distributed") and client is not None:
            return _Dask(executor, client, notice)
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
