"""Many problems: `assemble_many` on worker processes or any executor."""

from __future__ import annotations

import multiprocessing
import os
import sys
import time
from collections import deque
from collections.abc import Iterable, Iterator, Sized
from concurrent.futures import Executor, Future, ProcessPoolExecutor
from dataclasses import dataclass
from typing import IO, Any, Callable, TypeVar, Union

from ._api import Result, Targets, _check_memory, _check_options, _Problem, finish, prepare, run

__all__ = ["Failure", "assemble_many"]

T = TypeVar("T")


@dataclass(frozen=True)
class Failure:
    """A problem of a batch that failed; it takes that problem's place and the batch goes on.

    ``position`` is the problem's place in the input, counting from 0; ``targets`` are the targets
    as given when they could be read, else empty; ``error`` names the exception's type and
    ``message`` is its text.
    """

    position: int
    targets: tuple[Any, ...]
    error: str
    message: str

    @classmethod
    def of(cls, position: int, targets: tuple[Any, ...], exc: BaseException) -> Failure:
        return cls(position, targets, type(exc).__name__, str(exc))


Outcome = Union[Result[Any], Failure]


class _InlineExecutor(Executor):
    """Runs each call at once on the caller's thread: a batch without any pool."""

    def submit(self, fn: Callable[..., T], /, *args: Any, **kwargs: Any) -> Future[T]:
        future: Future[T] = Future()
        try:
            future.set_result(fn(*args, **kwargs))
        except Exception as exc:
            future.set_exception(exc)
        return future


class _Progress:
    """A one-line progress bar, redrawn at most ten times a second."""

    def __init__(self, total: int | None, stream: IO[str]) -> None:
        self.total = total
        self.stream = stream
        self.done = 0
        self.drawn_at = 0.0

    def step(self) -> None:
        self.done += 1
        now = time.monotonic()
        if now - self.drawn_at >= 0.1 or self.done == self.total:
            self.drawn_at = now
            self.draw()

    def draw(self) -> None:
        if self.total:
            filled = 30 * self.done // self.total
            bar = f"[{'#' * filled}{'.' * (30 - filled)}] {self.done}/{self.total}"
        else:
            bar = f"{self.done} done"
        self.stream.write(f"\r{bar}")
        self.stream.flush()

    def close(self) -> None:
        self.draw()
        self.stream.write("\n")
        self.stream.flush()


def _readable(targets: Any) -> tuple[Any, ...]:
    """The targets of a problem that could not be prepared, as far as they can be shown."""
    if isinstance(targets, (str, bytes, bytearray)):
        return (targets,)
    return tuple(targets) if isinstance(targets, (list, tuple)) else ()


def assemble_many(
    inputs: Iterable[Targets],
    *,
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    memory: int | None = None,
) -> Iterator[Outcome]:
    """Solve many problems, yielding one outcome per problem in input order.

    Each input is what `assemble` takes. The problems run on ``jobs`` worker processes (all
    cores by default; ``jobs=1`` runs them on this thread), or on ``executor``, any
    ``concurrent.futures.Executor`` such as a thread pool or a Dask client's
    ``get_executor()``. ``seed`` and ``timeout`` apply to every problem. A problem that fails
    yields a `Failure` in its place instead of ending the batch. ``progress`` draws a bar on
    standard error. Inputs are read as the results are consumed, so a long batch need not fit
    in memory. ``memory`` (bytes) is shared evenly by the ``jobs`` workers, each problem taking
    its worker's share as `assemble`'s ``memory``; on an ``executor`` every problem gets it whole.

    >>> for r in assemble_many(["ABAB", ["XYZXYZ", "XYZ"], ["AB", b"AB"]], jobs=1, seed=1):
    ...     print(r.index if isinstance(r, Result) else r.error)
    2
    3
    TypeError
    """
    _check_options(seed, timeout)
    _check_memory(memory)
    if jobs is not None and executor is not None:
        raise ValueError("give jobs or executor, not both")
    if jobs is not None and (not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1):
        raise ValueError(f"jobs must be a whole number >= 1, not {jobs!r}")
    total = len(inputs) if isinstance(inputs, Sized) else None
    return _stream(
        inputs,
        jobs,
        executor,
        seed,
        None if timeout is None else float(timeout),
        _Progress(total, sys.stderr) if progress else None,
        memory,
    )


def _stream(
    inputs: Iterable[Targets],
    jobs: int | None,
    executor: Executor | None,
    seed: int | None,
    timeout: float | None,
    bar: _Progress | None,
    memory: int | None = None,
) -> Iterator[Outcome]:
    own: Executor | None = None
    pool: Executor
    if executor is not None:
        # The executor's size is unknown (a cluster may be large); futures are cheap to hold.
        pool, window = executor, 256
    else:
        workers = jobs or os.cpu_count() or 1
        if workers == 1:
            pool, window = _InlineExecutor(), 1
        else:
            # Spawned workers start clean whatever threads this process runs.
            own = pool = ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn"))
            window = 4 * workers
        if memory is not None:
            # Each worker runs one problem at a time, so its share bounds the whole batch.
            memory = max(1, memory // workers)

    # Each entry is a problem with its future, or a failure known before anything ran.
    pending: deque[tuple[_Problem, Future[Any]] | Failure] = deque()
    source = enumerate(inputs)

    def submit_next() -> bool:
        try:
            position, targets = next(source)
        except StopIteration:
            return False
        try:
            problem = prepare(targets)
        except Exception as exc:
            pending.append(Failure.of(position, _readable(targets), exc))
            return True
        try:
            future = pool.submit(run, problem.encoded, seed, timeout, memory)
        except Exception as exc:
            pending.append(Failure.of(position, problem.targets, exc))
            return True
        pending.append((problem, future))
        return True

    finished = False
    done = 0  # outcomes yielded so far, which is the next one's position
    try:
        while len(pending) < window and submit_next():
            pass
        while pending:
            entry = pending.popleft()
            outcome: Outcome
            if isinstance(entry, Failure):
                outcome = entry
            else:
                problem, future = entry
                try:
                    outcome = finish(problem, future.result())
                except Exception as exc:
                    outcome = Failure.of(done, problem.targets, exc)
            done += 1
            submit_next()
            if bar:
                bar.step()
            yield outcome
        finished = True
    finally:
        for entry in pending:
            if not isinstance(entry, Failure):
                entry[1].cancel()
        if own is not None:
            own.shutdown(wait=finished, cancel_futures=True)
        if bar:
            bar.close()
