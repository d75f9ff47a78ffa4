"""Many problems: `assemble_many`, its options checked and its runner chosen for the one loop
of every batch."""

from __future__ import annotations

import sys
from collections.abc import Callable, Iterable, Iterator, Sized
from concurrent.futures import Executor
from typing import overload

from ._api import (
    Pathways,
    StopFlag,
    Targets,
    check_controls,
    check_memory,
    check_options,
    check_problems,
    check_stop,
    draw_seed,
)
from ._compare import ALPHA, check_alpha
from ._loop import Batch
from ._outcomes import Failure, Outcome
from ._qvalues import at_alpha
from ._results import Record, Result
from ._runners import GUARD_NEEDED, INTERRUPTED, NOT_RUN, pool_context, runner_for
from ._shuffle import ShuffleKind

# The process pool and the progress bar are loaded only by the batches that use them: together
# they would take about twice as long to import as the rest of the package, and a single call
# from the command line needs neither.

__all__ = ["GUARD_NEEDED", "INTERRUPTED", "NOT_RUN", "assemble_many", "pool_context"]


def _rerunning_script() -> bool:
    """True in a new worker that is still importing the calling script, which then calls us again."""
    # A worker has loaded multiprocessing before it runs the script; a process that has not is none.
    multiprocessing = sys.modules.get("multiprocessing")
    if multiprocessing is None:
        return False
    return bool(getattr(multiprocessing.current_process(), "_inheriting", False))


@overload
def assemble_many(
    inputs: Iterable[str | Iterable[str] | Record],
    *,
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Iterator[Result[str] | Failure]: ...
@overload
def assemble_many(
    inputs: Iterable[bytes | bytearray | Iterable[bytes | bytearray]],
    *,
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Iterator[Result[bytes] | Failure]: ...
@overload
def assemble_many(
    inputs: Iterable[Targets | Record],
    *,
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Iterator[Outcome]: ...
def assemble_many(
    inputs: Iterable[Targets | Record],
    *,
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Iterator[Outcome]:
    """Solve many problems, yielding one outcome per problem in input order.

    ``inputs`` is a list (or any iterable) of problems, each what `assemble` takes or a `Record`
    (as `read_fasta` gives, whose id and description the outcome carries); a lone str or bytes
    is refused, as it would be a batch of one-character problems. The problems run on ``jobs``
    worker processes (by default the CPUs this process may use, as its affinity and a cgroup's
    CPU quota allow; ``jobs=1`` runs them on this thread; threads inside a daemonic process,
    which may not start processes), or on
    ``executor``, any ``concurrent.futures.Executor`` such as a thread pool or a Dask client's
    ``get_executor()``. ``seed``, ``timeout``, ``effort`` and ``pathways`` apply to every
    problem, as in `assemble`; with ``effort`` and a seed, the outcomes are the same whatever
    the jobs or executor. ``controls=N`` runs N shuffles of each problem (``shuffle`` is the
    kind; the shuffles of the problem at place p are those of ``shuffle(targets, kind, seed=seed,
    problem=p, number=k)``), each run as its problem is and on the same workers, and sets its
    outcome's ``control_*`` fields; without a seed one is drawn for the batch, and ``alpha`` is
    the level of the rank test's verdict. Its q-values need the whole batch: `with_q_values`
    sets them on the outcomes once they are all in (`to_frame` does when they are missing). A problem
    that fails yields a `Failure` in its place instead of ending the batch. ``progress`` draws a
    bar on standard error. Inputs are read as the results are consumed, so a long batch need not
    fit in memory. ``memory`` (bytes) is what each problem may hold, as `assemble`'s ``memory``,
    on any number of workers: ``jobs`` workers hold up to ``jobs`` times it. Ctrl-C (and SIGTERM
    or SIGHUP, unless the caller handles them) stops the problems running with their answers
    (``stopped="interrupt"``) where they can be stopped (on this thread, on worker processes, on
    an executor's threads in this process, and on a Dask cluster's workers that answer within a
    few seconds) and yields every other problem of the input, read
    to its end, as a `Failure` with ``error="NotRun"``, and the shuffles of a problem that
    finished but were not all run as ``control_not_run``; a second Ctrl-C raises
    KeyboardInterrupt. ``stop``, an object such as a `threading.Event` that any thread may set,
    stops the batch as the first Ctrl-C does. Worker processes end with the process that started
    them, however it ends. A Dask
    scheduler that goes away leaves the problems not finished as ``NotRun`` failures that say
    so, and one without a live worker for 30 s is warned of (a RuntimeWarning).

    On Linux the worker processes are forked, so a script may call this at its top level; where
    they cannot be (other systems, or other threads running), call it under
    ``if __name__ == "__main__":``, else it raises RuntimeError saying so.

    >>> from motifloom import Result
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
    return _batch(
        inputs,
        jobs,
        executor,
        seed,
        timeout,
        progress,
        pathways,
        memory,
        effort,
        controls,
        shuffle,
        alpha,
        stop=stop,
    )


def _batch(
    inputs: Iterable[Targets | Record],
    jobs: int | None = None,
    executor: Executor | None = None,
    seed: int | None = None,
    timeout: float | None = None,
    progress: bool = False,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    notice: Callable[[str], None] | None = None,
    heard: list[int] | None = None,
    stop: StopFlag | None = None,
) -> Iterator[Outcome]:
    """`assemble_many` with ``notice``, which hears what the runner warns of (the command line
    prints it on one line), and ``heard``, to which the stop signals the batch takes are added
    (the command line exits with the first one's status)."""
    check_options(seed, timeout, pathways, effort)
    check_problems(inputs)
    memory = check_memory(memory)
    check_controls(controls, shuffle)
    alpha = check_alpha(alpha)
    check_stop(stop)
    if jobs is not None and executor is not None:
        raise ValueError("give jobs or executor, not both")
    if jobs is not None and (not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1):
        raise ValueError(f"jobs must be a whole number >= 1, not {jobs!r}")
    if _rerunning_script() and executor is None and jobs != 1:
        raise RuntimeError(GUARD_NEEDED)
    total = len(inputs) if isinstance(inputs, Sized) else None
    if controls and seed is None:
        seed = draw_seed()
    options = (
        seed,
        None if timeout is None else float(timeout),
        pathways,
        memory,
        None if effort is None else float(effort),
    )
    runner = runner_for(jobs, executor) if notice is None else runner_for(jobs, executor, notice)
    outcomes = Batch(runner, inputs, options, controls, shuffle, heard, stop).outcomes(total, progress)
    return outcomes if alpha == ALPHA or not controls else _at(outcomes, alpha)


def _at(outcomes: Iterator[Outcome], alpha: float) -> Iterator[Outcome]:
    """The outcomes with their rank test's verdicts at ``alpha``; closing it closes the batch."""
    try:
        for outcome in outcomes:
            yield at_alpha(outcome, alpha)
    finally:
        close = getattr(outcomes, "close", None)
        if close is not None:
            close()
