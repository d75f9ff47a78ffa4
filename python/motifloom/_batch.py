"""Many problems: `assemble_many` on worker processes or any executor."""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
from collections import deque
from collections.abc import Iterable, Iterator, Sized
from concurrent.futures import CancelledError, Executor, Future
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, TypeVar, Union

from ._api import (
    Pathways,
    Problem,
    Result,
    Targets,
    check_memory,
    check_options,
    check_problems,
    finish,
    prepare,
    readable,
    run,
)
from ._progress import Heartbeat, Watch, bar_type

if TYPE_CHECKING:
    from concurrent.futures import ProcessPoolExecutor
    from multiprocessing.context import BaseContext

# The process pool and the progress bar are loaded only by the batches that use them: together
# they would take about twice as long to import as the rest of the package, and a single call
# from the command line needs neither.

__all__ = ["GUARD_NEEDED", "NOT_RUN", "Failure", "Outcome", "assemble_many", "interrupted", "pool_context"]

T = TypeVar("T")

GUARD_NEEDED = (
    "worker processes could not start because they re-run this script's top level: "
    'call assemble_many under `if __name__ == "__main__":`'
)


@dataclass(frozen=True)
class Failure:
    """A problem of a batch that failed; it takes that problem's place and the batch goes on.

    ``position`` is the problem's place in the input, counting from 0 as Python does (the
    command line's ``position`` field is the same number); ``targets`` are the targets as given
    when they could be read, else empty; ``error`` names the exception's type and ``message``
    is its text.
    """

    position: int
    targets: tuple[Any, ...]
    error: str
    message: str

    @classmethod
    def of(cls, position: int, targets: tuple[Any, ...], exc: BaseException) -> Failure:
        return cls(position, targets, type(exc).__name__, str(exc))


Outcome = Union[Result[Any], Failure]

#: The `Failure.error` of a problem that Ctrl-C kept from starting.
NOT_RUN = "NotRun"


def _not_run(position: int, targets: tuple[Any, ...]) -> Failure:
    return Failure(position, targets, NOT_RUN, "not run: the batch was interrupted")


def interrupted(outcome: Outcome) -> bool:
    """True for an outcome that Ctrl-C stopped or kept from starting."""
    if isinstance(outcome, Failure):
        return outcome.error == NOT_RUN
    return outcome.stopped == "interrupt"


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


def _in_worker() -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    if hasattr(signal, "SIGUSR1"):
        signal.signal(signal.SIGUSR1, _worker_signal)


def _stop_workers(pool: ProcessPoolExecutor) -> None:
    for process in list((getattr(pool, "_processes", None) or {}).values()):
        with contextlib.suppress(OSError, AttributeError):
            os.kill(process.pid, signal.SIGUSR1)


class _NotRun(Exception):
    pass


def _work(*args: Any) -> Any:
    global _solving
    if _signals:
        raise _NotRun
    _solving = True
    try:
        return run(*args)
    finally:
        _solving = False


class _InlineExecutor(Executor):
    """Runs each call at once on the caller's thread: a batch without any pool."""

    def submit(self, fn: Callable[..., T], /, *args: Any, **kwargs: Any) -> Future[T]:
        future: Future[T] = Future()
        try:
            future.set_result(fn(*args, **kwargs))
        except Exception as exc:
            future.set_exception(exc)
        return future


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


def _rerunning_script() -> bool:
    """True in a new worker that is still importing the calling script, which then calls us again."""
    # A worker has loaded multiprocessing before it runs the script; a process that has not is none.
    multiprocessing = sys.modules.get("multiprocessing")
    if multiprocessing is None:
        return False
    return bool(getattr(multiprocessing.current_process(), "_inheriting", False))


def _from_script() -> bool:
    return getattr(sys.modules.get("__main__"), "__file__", None) is not None


def assemble_many(
    inputs: Iterable[Targets],
    *,
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    pathways: Pathways = 1,
    memory: int | None = None,
) -> Iterator[Outcome]:
    """Solve many problems, yielding one outcome per problem in input order.

    ``inputs`` is a list (or any iterable) of problems, each what `assemble` takes; a lone str
    or bytes is refused, as it would be a batch of one-character problems. The problems run on
    ``jobs`` worker processes (all cores by default; ``jobs=1`` runs them on this thread), or on
    ``executor``, any ``concurrent.futures.Executor`` such as a thread pool or a Dask client's
    ``get_executor()``. ``seed``, ``timeout`` and ``pathways`` apply to every problem. A problem that fails
    yields a `Failure` in its place instead of ending the batch. ``progress`` draws a bar on
    standard error. Inputs are read as the results are consumed, so a long batch need not fit
    in memory. ``memory`` (bytes) is what each problem may hold, as `assemble`'s ``memory``, on any
    number of workers: ``jobs`` workers hold up to ``jobs`` times it. Ctrl-C stops the problems
    running with their answers (``stopped="interrupt"``) and yields the rest that were taken in
    as `Failure` with ``error="NotRun"``; a second Ctrl-C raises KeyboardInterrupt.

    On Linux the worker processes are forked, so a script may call this at its top level; where
    they cannot be (other systems, or other threads running), call it under
    ``if __name__ == "__main__":``, else it raises RuntimeError saying so.

    >>> for r in assemble_many(["ABAB", ["XYZXYZ", "XYZ"], ["AB", b"AB"]], jobs=1, seed=1):
    ...     print(r.index if isinstance(r, Result) else f"problem {r.position}: {r.message}")
    2
    3
    problem 2: targets mix str and bytes; give all str or all bytes
    >>> assemble_many("ABAB")
    Traceback (most recent call last):
    ...
    TypeError: pass a list of problems, not one str: [targets] is a batch of one problem
    """
    check_options(seed, timeout, pathways)
    check_problems(inputs)
    check_memory(memory)
    if jobs is not None and executor is not None:
        raise ValueError("give jobs or executor, not both")
    if jobs is not None and (not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1):
        raise ValueError(f"jobs must be a whole number >= 1, not {jobs!r}")
    if _rerunning_script() and executor is None and jobs != 1:
        raise RuntimeError(GUARD_NEEDED)
    total = len(inputs) if isinstance(inputs, Sized) else None
    return _stream(
        inputs,
        jobs,
        executor,
        seed,
        None if timeout is None else float(timeout),
        total,
        progress,
        pathways,
        memory,
    )


def _stream(
    inputs: Iterable[Targets],
    jobs: int | None,
    executor: Executor | None,
    seed: int | None,
    timeout: float | None,
    total: int | None,
    progress: bool,
    pathways: Pathways = 1,
    memory: int | None = None,
) -> Iterator[Outcome]:
    own: ProcessPoolExecutor | None = None
    forked = False
    pool: Executor
    threads = 1  # workers side by side already fill the cores
    if executor is not None:
        # The executor's size is unknown (a cluster may be large); futures are cheap to hold.
        pool, window = executor, 256
    else:
        workers = jobs or os.cpu_count() or 1
        if workers == 1:
            pool, window, threads = _InlineExecutor(), 1, 2
        else:
            context = pool_context()
            forked = context.get_start_method() == "fork"
            from concurrent.futures import ProcessPoolExecutor

            own = pool = ProcessPoolExecutor(workers, mp_context=context, initializer=_in_worker)
            window = 4 * workers

    # Each entry is a problem with its future, or a failure known before anything ran.
    pending: deque[tuple[Problem, Future[Any]] | Failure] = deque()
    source = enumerate(inputs)

    stop = False  # after Ctrl-C: take in nothing more

    def submit_next() -> bool:
        if stop:
            return False
        try:
            position, targets = next(source)
        except StopIteration:
            return False
        try:
            problem = prepare(targets)
        except Exception as exc:
            pending.append(Failure.of(position, readable(targets), exc))
            return True
        try:
            if own is not None:
                future = pool.submit(_work, problem.encoded, seed, timeout, pathways, memory, threads)
            else:
                if watch is not None:
                    watch.start()
                future = pool.submit(run, problem.encoded, seed, timeout, pathways, memory, threads, watch)
        except Exception as exc:
            if own is not None and not forked and _from_script():
                raise RuntimeError(GUARD_NEEDED) from exc
            pending.append(Failure.of(position, problem.targets, exc))
            return True
        pending.append((problem, future))
        return True

    def fill() -> None:
        while len(pending) < window and submit_next():
            pass

    bar: Any = None
    heartbeat: Heartbeat | None = None
    watch: Watch | None = None
    finished = False
    solved_any = False  # a pool that breaks later lost a worker; one that breaks at once never started
    position = 0  # of the next outcome
    try:
        if own is not None:
            fill()  # forks the workers before the heartbeat thread starts
        if progress:
            bar = bar_type()(total=total, file=sys.stderr, unit="problem", dynamic_ncols=True)
            if own is None and executor is None:
                watch = Watch(timeout)
            heartbeat = Heartbeat(bar, watch)
        fill()
        while pending:
            entry = pending.popleft()
            outcome: Outcome
            if isinstance(entry, Failure):
                outcome = entry
            else:
                problem, future = entry
                try:
                    try:
                        solved = future.result()
                    except KeyboardInterrupt:
                        if stop or own is None or not hasattr(signal, "SIGUSR1"):
                            raise
                        # The first Ctrl-C: the workers stop their problems and answer.
                        stop = True
                        _stop_workers(own)
                        solved = future.result()
                    outcome = finish(problem, solved)
                    solved_any = True
                except _broken_pool() as exc:
                    if not forked and not solved_any and _from_script():
                        raise RuntimeError(GUARD_NEEDED) from exc
                    outcome = Failure.of(position, problem.targets, exc)
                except (_NotRun, CancelledError):
                    outcome = _not_run(position, problem.targets)
                except Exception as exc:
                    outcome = Failure.of(position, problem.targets, exc)
            if not stop and interrupted(outcome):
                stop = True
            if stop:
                _cancel(pending)
            position += 1
            if own is not None or executor is not None:
                submit_next()  # keeps the workers busy while the caller handles this outcome
            if bar is not None:
                bar.update()
            yield outcome
            if own is None and executor is None:
                submit_next()  # solving the next one here would hold this outcome back
        finished = True
    finally:
        if heartbeat is not None:
            heartbeat.close()
        if bar is not None:
            bar.close()
        for entry in pending:
            if not isinstance(entry, Failure):
                entry[1].cancel()
        if own is not None:
            if finished:
                own.shutdown(wait=True)
            else:
                # Interrupted or abandoned: the workers' problems are of no use to anyone.
                _terminate_workers(own)


def _cancel(pending: deque[tuple[Problem, Future[Any]] | Failure]) -> None:
    """Cancels the problems not yet started; those running go on to their interrupted answer."""
    for entry in pending:
        if not isinstance(entry, Failure):
            entry[1].cancel()


class _NoPool(Exception):
    """Stands for a broken process pool while none was ever loaded: nothing raises it."""


def _broken_pool() -> type[BaseException]:
    process = sys.modules.get("concurrent.futures.process")
    return process.BrokenProcessPool if process is not None else _NoPool


def _terminate_workers(pool: ProcessPoolExecutor) -> None:
    terminate = getattr(pool, "terminate_workers", None)  # Python 3.14 and later
    if terminate is not None:
        terminate()
        return
    # Before shutdown, which forgets the processes; after it, nothing waits for their work.
    processes = list((getattr(pool, "_processes", None) or {}).values())
    for process in processes:
        process.terminate()
    pool.shutdown(wait=False, cancel_futures=True)
