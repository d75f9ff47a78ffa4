"""One problem: `assemble`, and the preparing and decoding a batch reuses."""

from __future__ import annotations

import operator
import secrets
from collections.abc import Callable, Iterable, Sequence
from dataclasses import replace
from typing import TYPE_CHECKING, Any, Literal, NamedTuple, Protocol, Union, overload

from . import _core
from ._compare import ALPHA, Interval, check_alpha, compare_controls
from ._results import Pathway, Plan, Record, Result, RunStats
from ._shuffle import SHUFFLES, ShuffleKind, shuffle
from ._words import kind_of

if TYPE_CHECKING:
    from ._core import RawAnswer

__all__ = [
    "DEFAULT_MEMORY",
    "ControlRun",
    "Pathways",
    "Problem",
    "StopFlag",
    "Targets",
    "assemble",
    "check_controls",
    "check_memory",
    "check_options",
    "check_problems",
    "check_stop",
    "draw_seed",
    "finish",
    "prepare",
    "readable",
    "run",
    "run_control",
    "with_controls",
]

#: Bytes a run's own structures may hold unless ``memory`` says otherwise (1 GiB).
DEFAULT_MEMORY = 2**30

Targets = Union[str, bytes, bytearray, Iterable[str], Iterable[Union[bytes, bytearray]]]
Pathways = Union[int, Literal["all"]]


class StopFlag(Protocol):
    """What ``stop=`` takes: anything whose ``is_set()`` turns true, such as a `threading.Event`."""

    def is_set(self) -> bool: ...


def check_stop(stop: object) -> None:
    if stop is not None and not callable(getattr(stop, "is_set", None)):
        raise TypeError(f"stop must have is_set(), as a threading.Event has; {kind_of(stop)} has not")


class Problem:
    """Targets converted for the core, with what it takes to convert the answer back."""

    __slots__ = ("alphabet", "description", "encoded", "id", "targets")

    def __init__(self, targets: tuple[Any, ...], encoded: list[bytes], alphabet: str | None) -> None:
        self.targets = targets
        self.encoded = encoded
        # None: the targets were bytes. Otherwise alphabet[b] is the character that byte b stands for.
        self.alphabet = alphabet
        self.id: str | None = None
        self.description: str | None = None


def prepare(targets: Targets | Record) -> Problem:
    """Check the targets and turn them into byte strings, one byte per character for str."""
    if isinstance(targets, Record):
        problem = prepare(targets.sequence)
        problem.id, problem.description = targets.id, targets.description
        return problem
    if isinstance(targets, (str, bytes, bytearray)):
        items: tuple[Any, ...] = (targets,)
    else:
        try:
            items = tuple(targets)
        except TypeError:
            kind = kind_of(targets)
            raise TypeError(f"targets must be str, bytes or an iterable of them, not {kind}") from None
    for t in items:
        if not isinstance(t, (str, bytes, bytearray)):
            raise TypeError(f"a target must be str or bytes, not {kind_of(t)}")
    is_text = [isinstance(t, str) for t in items]
    if all(is_text):
        text: tuple[str, ...] = tuple(items)
        return _encode_text(text)
    if any(is_text):
        raise TypeError("targets mix str and bytes; give all str or all bytes")
    return Problem(tuple(bytes(t) for t in items), [bytes(t) for t in items], None)


_LATIN_1 = "".join(map(chr, range(256)))


def _encode_text(targets: tuple[str, ...]) -> Problem:
    chars = sorted(set("".join(targets)))
    if len(chars) > 256:
        raise ValueError(f"targets hold {len(chars)} distinct characters; at most 256 fit one byte each")
    if not chars or ord(chars[-1]) < 256:
        # Latin-1 is already one byte per character in code point order, and keeps the core's input
        # identical to that of the same text given as bytes.
        return Problem(targets, [t.encode("latin-1") for t in targets], _LATIN_1)
    table = {ord(c): i for i, c in enumerate(chars)}
    return Problem(targets, [bytes(t.translate(table), "latin-1") for t in targets], "".join(chars))


def readable(targets: Any) -> tuple[Any, ...]:
    """The targets of a problem that could not be prepared, as far as they can be shown."""
    if isinstance(targets, Record):
        return (targets.sequence,)
    if isinstance(targets, (str, bytes, bytearray)):
        return (targets,)
    return tuple(targets) if isinstance(targets, (list, tuple)) else ()


def run(
    encoded: list[bytes],
    seed: int | None,
    timeout: float | None,
    pathways: Pathways = 1,
    memory: int | None = None,
    effort: float | None = None,
    threads: int = 2,
    progress: Callable[[int, int], object] | None = None,
    stop: StopFlag | None = None,
) -> RawAnswer:
    """The core's answer for prepared targets; plain values in and out, so it can run in any worker.

    ``threads`` is what the index engine may use: a worker that shares the cores with others
    takes 1. ``progress(joins, lower)`` hears of the engine's improvements; ``stop``, in this
    process only, stops the run once set.
    """
    return _core.solve(
        encoded,
        seed=seed,
        timeout=timeout,
        memory=memory,
        pathways=None if pathways == "all" else pathways,
        threads=threads,
        progress=progress,
        effort=effort,
        stop=stop,
    )


class ControlRun(NamedTuple):
    """What a batch keeps of one shuffle's run: its interval and why it stopped, if it did."""

    joins: int  # its index: a tuple's own `index` takes that name
    lower_bound: int
    stopped: str | None


def run_control(
    targets: tuple[Any, ...],
    kind: ShuffleKind,
    problem: int,
    number: int,
    seed: int,
    timeout: float | None,
    pathways: Pathways = 1,
    memory: int | None = None,
    effort: float | None = None,
    threads: int = 2,
    progress: Callable[[int, int], object] | None = None,
    stop: StopFlag | None = None,
) -> ControlRun:
    """One shuffled control of a problem, shuffled and run where it runs, as the problem is run.

    The shuffle is drawn in the worker, so that a batch hands over the problem's targets once a
    shuffle and holds none of them, and only the interval comes back.
    """
    shuffled = shuffle(tuple(targets), kind, seed=seed, problem=problem, number=number)
    answer = run(prepare(shuffled).encoded, seed, timeout, pathways, memory, effort, threads, progress, stop)
    return ControlRun(answer["index"], answer["lower_bound"], answer["stopped"])


def with_controls(
    result: Result[Any],
    kind: ShuffleKind,
    runs: Sequence[Interval | None],
    not_run: int,
    stopped: str | None,
    alpha: float = ALPHA,
) -> Result[Any]:
    """The result with its controls compared: ``runs`` holds the interval of each shuffle that ran
    to its end, None for one that failed; ``not_run`` did not, for the reason ``stopped``."""
    c = compare_controls((result.index, result.lower_bound), runs, alpha=alpha)
    return replace(
        result,
        control_shuffle=kind,
        control_n=c.control_n,
        control_failed=c.control_failed,
        control_not_run=not_run,
        control_stopped=stopped if not_run else None,
        control_mean=c.control_mean,
        control_sd=c.control_sd,
        control_z=c.control_z,
        control_below=c.control_below,
        control_verdict=c.control_verdict,
        control_p_lower=c.control_p_lower,
        control_p_higher=c.control_p_higher,
        control_test=c.control_test,
    )


def draw_seed() -> int:
    """A fresh run seed, for controls asked for without one: the record says it, so it repeats them."""
    return secrets.randbits(64)


def finish(problem: Problem, answer: RawAnswer, seed: int | None = None) -> Result[Any]:
    """Build the typed result, mapping substrings back to the caller's type."""
    alphabet = problem.alphabet
    if alphabet is None:
        back: Any = bytes
    elif alphabet is _LATIN_1:
        back = operator.methodcaller("decode", "latin-1")
    else:
        table = str.maketrans(_LATIN_1, alphabet.ljust(256, "\0"))

        def back(s: bytes) -> str:
            return s.decode("latin-1").translate(table)

    targets = problem.targets
    optimal = answer["optimal"]
    lower = answer["lower_bound"]
    pathways = tuple(
        Pathway(
            p["index"],
            tuple((back(s), n) for s, n in p["reused"]),
            Plan(p["plan"], targets),
            targets,
            None if optimal else lower,
        )
        for p in answer["pathways"]
    )
    counters: dict[str, Any] = answer["stats"]  # each of the type its field says
    return Result(
        targets=targets,
        index=answer["index"],
        upper_bound=answer["upper_bound"],
        lower_bound=lower,
        optimal=optimal,
        pathways=pathways,
        stats=RunStats(**counters),
        elapsed=answer["elapsed"],
        # A run stopped before its first answer has no pathway for any engine to have found.
        engine=answer["engine"] if pathways else None,
        bound=answer["bound"],
        stopped=answer["stopped"],
        listing_stopped=answer["listing_stopped"],
        id=problem.id,
        description=problem.description,
        seed=seed,
    )


def check_options(
    seed: int | None, timeout: float | None, pathways: Pathways = 1, effort: float | None = None
) -> None:
    """TypeError for an option of the wrong kind, ValueError for one out of range."""
    if seed is not None:
        if not isinstance(seed, int) or isinstance(seed, bool):
            raise TypeError(f"seed must be an integer, not {type(seed).__name__}")
        if not 0 <= seed < 2**64:
            raise ValueError(f"seed must be an integer from 0 to 2**64 - 1, not {seed!r}")
    if timeout is not None:
        if not isinstance(timeout, (int, float)) or isinstance(timeout, bool):
            raise TypeError(f"timeout must be a number of seconds, not {type(timeout).__name__}")
        if not timeout >= 0:
            raise ValueError(f"timeout must be a number of seconds >= 0, not {timeout!r}")
    if effort is not None:
        if not isinstance(effort, (int, float)) or isinstance(effort, bool):
            raise TypeError(f"effort must be a number of units, not {type(effort).__name__}")
        if not effort >= 0:
            raise ValueError(f"effort must be a number of units >= 0, not {effort!r}")
    if pathways != "all":
        if not isinstance(pathways, int) or isinstance(pathways, bool):
            raise TypeError(f'pathways must be a whole number or "all", not {type(pathways).__name__}')
        if pathways < 1:
            raise ValueError(f'pathways must be a whole number >= 1 or "all", not {pathways!r}')


def check_controls(controls: int, kind: str) -> None:
    if not isinstance(controls, int) or isinstance(controls, bool):
        raise TypeError(f"controls must be a whole number, not {type(controls).__name__}")
    if controls < 0:
        raise ValueError(f"controls must be a whole number >= 0, not {controls!r}")
    if kind not in SHUFFLES:
        raise ValueError(f"shuffle must be one of {', '.join(SHUFFLES)}, not {kind!r}")


def check_problems(inputs: object) -> None:
    """Refuse one problem given where a batch of problems belongs."""
    if isinstance(inputs, (str, bytes, bytearray, memoryview)):
        kind = type(inputs).__name__
        raise TypeError(f"pass a list of problems, not one {kind}: [targets] is a batch of one problem")


def check_memory(memory: int | str | None) -> int | None:
    """The bytes ``memory`` says: a whole number, or a size as the command line takes it ("1G")."""
    if isinstance(memory, str):
        from ._options import size_in_bytes  # the command line's reader, loaded only when needed

        return size_in_bytes(memory)
    if memory is not None and (
        not isinstance(memory, int) or isinstance(memory, bool) or not 0 < memory < 2**64
    ):
        raise ValueError(
            f'memory must be a whole number of bytes >= 1 or a size such as "1G" or "512M", not {memory!r}'
        )
    return memory


@overload
def assemble(
    targets: str | Iterable[str],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Result[str]: ...
@overload
def assemble(
    targets: bytes | bytearray | Iterable[bytes | bytearray],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Result[bytes]: ...
def assemble(
    targets: Targets,
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Result[Any]:
    """Find the assembly index of the targets and a best pathway that reaches it.

    ``targets`` is one string or an iterable of strings, all str or all bytes; the substrings in
    the result have the same type. A str is taken character by character, so "é" is one
    character (a code point: a combining accent is a character of its own), and at most 256
    distinct characters fit. ``pathways`` is how many best pathways to list: 1 (the default)
    runs the index-first engine alone, which reaches long targets; "all" lists every best
    pathway and a number n at most n, by an exhaustive search that starts from the engine's
    index. ``seed`` makes that search reproducible; without it each run draws a fresh random
    order. ``timeout`` (seconds) stops the run early with the best found so far, marked
    ``optimal=False`` with ``stopped="timeout"``; Ctrl-C does the same with
    ``stopped="interrupt"``, on whichever thread the run is (a second Ctrl-C raises
    KeyboardInterrupt), and so does ``stop``, an object such as a `threading.Event` that any
    thread may set: the run looks at its ``is_set()`` about every 50 ms. ``optimal=True`` always
    means the run went to its end, so even ``timeout=0`` returns it for a problem small enough
    to finish before the first look at the clock. ``effort`` is a budget of the run's own work,
    in units of about a second each: spent, it stops the run with ``stopped="effort"``; unlike a
    timeout it stops at the same place on any machine, so with a seed the same targets get the
    same answer anywhere (with both, whichever comes first stops the run). ``memory`` caps the
    bytes the run's own structures hold (`DEFAULT_MEMORY`, 1 GiB, when None): what the search
    remembers gives way first, which costs only time; when what it cannot give up passes the
    cap, it stops like a timeout with ``stopped="memory"``; it is a number of bytes or a size as
    the command line takes it, such as "1G" or "512M". An engine whose solver's model would
    not fit gives its greedy pathway and copy bound with ``stopped="size"``.

    ``controls=N`` also runs N shuffles of the targets (each target shuffled on its own, as
    `shuffle` does with ``problem=0``; ``shuffle`` is the kind), each as the targets are run, and
    sets the result's ``control_*`` fields; without a seed one is drawn, and ``seed`` says it.
    ``alpha`` is the level of the rank test's verdict (``control_test``).

    >>> r = assemble("ABRACADABRA", seed=1)
    >>> r.index, r.upper_bound, r.optimal
    (7, 10, True)
    >>> r.pathways[0].reused
    (('ABRA', 1),)
    >>> assemble([b"ABAB", b"AB"], seed=1).pathways
    (Pathway(index=2, reused=((b'AB', 2),)),)
    >>> len(assemble("ABRACADABRA", seed=1, pathways="all").pathways)
    1
    >>> assemble(["AB", b"AB"])
    Traceback (most recent call last):
    ...
    TypeError: targets mix str and bytes; give all str or all bytes
    >>> r.engine, r.bound
    ('greedy', 'lower bound')
    >>> c = assemble("ABRACADABRA", seed=1, controls=5)
    >>> c.control_n, c.control_mean, c.control_verdict
    (5, 9.2, 'lower')
    """
    check_options(seed, timeout, pathways, effort)
    memory = check_memory(memory)
    check_controls(controls, shuffle)
    alpha = check_alpha(alpha)
    check_stop(stop)
    problem = prepare(targets)
    if controls and seed is None:
        seed = draw_seed()
    limit = None if timeout is None else float(timeout)
    budget = None if effort is None else float(effort)
    result = finish(problem, run(problem.encoded, seed, limit, pathways, memory, budget, stop=stop), seed)
    if not controls:
        return result
    assert seed is not None
    runs: list[Interval | None] = []
    stopped = "interrupt" if result.stopped == "interrupt" else None
    for number in range(controls if stopped is None else 0):
        if stop is not None and stop.is_set():
            stopped = "interrupt"
            break
        try:
            control = run_control(
                problem.targets, shuffle, 0, number, seed, limit, pathways, memory, budget, stop=stop
            )
        except KeyboardInterrupt:
            # Between two runs: the first Ctrl-C keeps what has run, as within one.
            stopped = "interrupt"
            break
        except Exception:
            runs.append(None)
            continue
        if control.stopped == "interrupt":
            stopped = "interrupt"
            break
        runs.append((control.joins, control.lower_bound))
    return with_controls(result, shuffle, runs, controls - len(runs), stopped, alpha)
