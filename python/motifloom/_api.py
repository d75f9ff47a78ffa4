"""One problem: the typed result, `assemble`, and the preparing and decoding a batch reuses."""

from __future__ import annotations

import operator
import time
from collections.abc import Callable, Iterable
from dataclasses import dataclass, field, fields
from typing import TYPE_CHECKING, Any, AnyStr, Generic, Literal, Union, overload

from . import _core
from ._picture import plan_dot, svg_of

if TYPE_CHECKING:
    from ._core import RawEngineOutcome, RawOutcome, RawPathway, RawPlan

__all__ = [
    "DEFAULT_MEMORY",
    "STAT_FIELDS",
    "Join",
    "Pathway",
    "Pathways",
    "Problem",
    "Result",
    "RunStats",
    "Solved",
    "Targets",
    "assemble",
    "check_memory",
    "check_options",
    "check_problems",
    "finish",
    "prepare",
    "readable",
    "run",
]

#: Bytes a run's own structures may hold unless ``memory`` says otherwise (1 GiB).
DEFAULT_MEMORY = 2**30

Targets = Union[str, bytes, bytearray, Iterable[str], Iterable[Union[bytes, bytearray]]]
Pathways = Union[int, Literal["all"]]


@dataclass(frozen=True)
class Join(Generic[AnyStr]):
    """One step of a plan: ``left + right`` makes ``product``."""

    left: AnyStr
    right: AnyStr
    product: AnyStr


class _Plan:
    """The `plan` field of a pathway, made when it is first read: a long pathway has hundreds of
    thousands of joins, which would take the caller past its deadline to make at once."""

    def __get__(self, obj: Any, owner: Any = None) -> Any:
        if obj is None:
            return ()
        value = obj.__dict__["plan"]
        if isinstance(value, _RawPlan):
            value = value.joins()
            obj.__dict__["plan"] = value
        return value

    def __set__(self, obj: Any, value: Any) -> None:
        obj.__dict__["plan"] = () if value is self else value


class _RawPlan:
    """The core's joins for `_Plan`: (target, start, split, end) tuples, or those numbers in native
    64-bit words, as the index engine hands over its long plans."""

    __slots__ = ("raw", "targets")

    def __init__(self, raw: RawPlan, targets: tuple[Any, ...]) -> None:
        self.raw = raw
        self.targets = targets

    def __getstate__(self) -> tuple[RawPlan, tuple[Any, ...]]:
        return self.raw, self.targets

    def __setstate__(self, state: tuple[RawPlan, tuple[Any, ...]]) -> None:
        self.raw, self.targets = state

    def joins(self) -> tuple[Join[Any], ...]:
        # The core's positions count bytes of the encoded targets: one a character.
        targets = self.targets
        raw = self.raw
        if isinstance(raw, bytes):
            words = iter(memoryview(raw).cast("Q"))
            quads: Iterable[tuple[int, int, int, int]] = zip(words, words, words, words)
        else:
            quads = raw
        return tuple(
            Join(targets[t][start:split], targets[t][split:end], targets[t][start:end])
            for t, start, split, end in quads
        )


@dataclass(frozen=True)
class Pathway(Generic[AnyStr]):
    """One best way of building the targets.

    ``reused`` lists each reused substring with the number of steps that reuse it, in the order
    the pathway first uses them. ``plan`` is the build itself, ``index`` joins in an order that
    makes every part before it is used; a reused piece is the product of one join and then a part
    wherever it is reused. Which occurrence a step reuses is a detail of the run, so ``plan`` and
    ``targets`` do not take part in comparisons.

    >>> p = assemble("ABAB", seed=1).pathways[0]
    >>> [f"{j.left} + {j.right} -> {j.product}" for j in p.plan]
    ['A + B -> AB', 'AB + AB -> ABAB']
    """

    index: int
    reused: tuple[tuple[AnyStr, int], ...]
    plan: tuple[Join[AnyStr], ...] = field(default=_Plan(), repr=False, compare=False)  # type: ignore[arg-type]
    targets: tuple[AnyStr, ...] = field(default=(), repr=False, compare=False)

    def to_dot(self) -> str:
        """The plan as a Graphviz DOT graph: one node per distinct piece, edges from parts to
        products, characters at the top, targets highlighted, reused pieces with how many times
        they are reused (as in ``reused``: the uses after the one that builds them).

        >>> print(assemble("ABAB", seed=1).pathways[0].to_dot())  # doctest: +ELLIPSIS
        digraph pathway {
        ...
          p2 [label="AB ...", tooltip="AB...(built once, reused \u00d71)", ...];
        ...
        """
        title = f"assembly index {self.index}   (blue: built once, reused \u00d7n; yellow: target)"
        return plan_dot(self.plan, self.targets, title)


def _counter(meaning: str, dtype: str = "Int64") -> Any:
    return field(default=None, metadata={"meaning": meaning, "dtype": dtype})


@dataclass(frozen=True)
class RunStats:
    """Counters of one run. The exhaustive search's: nodes taken up, end states, filter runs, cut
    schemes walked, pairs of equal substrings looked at instead, cache use; the index engine's:
    calls to its solvers, moves of its pathway search, and the seconds until its first answer
    (a greedy pathway and the copy bound, which a timeout does not cut short); and for both the
    most bytes the run's own structures held at once (an estimate, of what the ``memory`` cap
    bounds). A counter that does not apply to the run is None."""

    nodes: int | None = _counter("search nodes taken up")
    end_states: int | None = _counter("search nodes with no duplicate left to reuse")
    filter_calls: int | None = _counter("runs of the duplicate filter, the first state's included")
    schemes: int | None = _counter("cut schemes the filter walked")
    pairs: int | None = _counter("pairs of equal substrings looked at instead of schemes")
    cache_hits: int | None = _counter("states answered without running the filter")
    cache_misses: int | None = _counter("states below the first that the filter ran on")
    peak_bytes: int | None = _counter("most bytes the run's own structures held at once")
    solver_calls: int | None = _counter("calls to the index engine's solvers")
    search_moves: int | None = _counter("moves of the index engine's pathway search")
    first_answer: float | None = _counter(
        "seconds until the index engine's first answer, a greedy pathway and the copy bound,"
        " which a timeout does not cut short",
        "Float64",
    )


# The counters' names, in the order every output lists them.
STAT_FIELDS = tuple(f.name for f in fields(RunStats))


@dataclass(frozen=True)
class Result(Generic[AnyStr]):
    """The outcome of one problem.

    ``index`` is the least assembly index found and ``upper_bound`` the joins needed without any
    reuse. ``pathways`` holds the best pathways found (one by default), each a plan; where
    nothing is reused it is the plain joins. ``optimal`` is False when the run was stopped: the
    index is then the best found so far and ``lower_bound`` says how far below it the true index
    could be. When ``optimal`` is True, ``lower_bound == index``. ``stats`` does not take part in
    comparisons: two runs that find the same answer are equal, and neither does ``elapsed``, the
    seconds the run took. ``engine`` says what found the index: "search" (the exhaustive
    search, for more than one pathway), "sat" (the solver) or "greedy" (the pairing alone, when
    the solver was not needed or its model would not fit); ``bound`` what proved
    ``lower_bound``: "search" (the search was exhausted, or its bound when stopped), "solver"
    (the solver's cores raised it), "lower bound" (the copy bound) or "trivial" (the bound from
    counts alone, distinct adjacent pairs and the doubling of lengths, of a run stopped before
    its first answer: such a run may have no pathway, and its index is then ``upper_bound``).
    ``stopped`` says why a run that is not optimal ended: "timeout", "memory" (what it could not
    give up passed its memory cap), "interrupt" (Ctrl-C) or "size" (the solver's model would not
    fit in the memory cap, so only the greedy pathway and the copy bound are given); it is None
    otherwise. A timeout shorter than the engine's first answer is passed by that answer's time
    (``stats.first_answer``).
    """

    targets: tuple[AnyStr, ...]
    index: int
    upper_bound: int
    lower_bound: int
    optimal: bool
    pathways: tuple[Pathway[AnyStr], ...]
    stats: RunStats = field(default_factory=RunStats, compare=False)
    elapsed: float = field(default=0.0, compare=False)
    engine: str = "search"
    bound: str = "search"
    stopped: str | None = None

    def _repr_svg_(self) -> str | None:
        """The first pathway's picture, for notebooks; None when there is no pathway or Graphviz."""
        if not self.pathways:
            return None
        return svg_of(self.pathways[0].to_dot())


class Problem:
    """Targets converted for the core, with what it takes to convert the answer back."""

    __slots__ = ("alphabet", "encoded", "targets")

    def __init__(self, targets: tuple[Any, ...], encoded: list[bytes], alphabet: str | None) -> None:
        self.targets = targets
        self.encoded = encoded
        # None: the targets were bytes. Otherwise alphabet[b] is the character that byte b stands for.
        self.alphabet = alphabet


def prepare(targets: Targets) -> Problem:
    """Check the targets and turn them into byte strings, one byte per character for str."""
    if isinstance(targets, (str, bytes, bytearray)):
        items: tuple[Any, ...] = (targets,)
    else:
        try:
            items = tuple(targets)
        except TypeError:
            kind = type(targets).__name__
            raise TypeError(f"targets must be str, bytes or an iterable of them, not {kind}") from None
    is_text = [isinstance(t, str) for t in items]
    if all(is_text):
        text: tuple[str, ...] = tuple(items)
        return _encode_text(text)
    if any(is_text):
        raise TypeError("targets mix str and bytes; give all str or all bytes")
    for t in items:
        if not isinstance(t, (bytes, bytearray)):
            raise TypeError(f"a target must be str or bytes, not {type(t).__name__}")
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
    if isinstance(targets, (str, bytes, bytearray)):
        return (targets,)
    return tuple(targets) if isinstance(targets, (list, tuple)) else ()


# What a worker sends back: the core's answer, which engine ran, what proved the bound, and the
# seconds it took.
Solved = tuple["RawOutcome", str, str, float]


def _engine_outcome(r: RawEngineOutcome) -> RawOutcome:
    # The engine's pathway is a plan even without reuse: the plain joins. A run stopped before it
    # had one has none.
    plan = r["plan"]
    paths: list[RawPathway] = (
        [] if plan is None else [{"index": r["index"], "reused": r["reused"], "plan": plan}]
    )
    return {
        "upper_bound": r["upper_bound"],
        "lower_bound": r["lower_bound"],
        "complete": r["optimal"],
        "pathways": paths,
        "stats": r["stats"],
        "stopped": r["stopped"],
    }


def run(
    encoded: list[bytes],
    seed: int | None,
    timeout: float | None,
    pathways: Pathways = 1,
    memory: int | None = None,
    threads: int = 2,
    progress: Callable[[int, int], object] | None = None,
) -> Solved:
    """The core's answer for prepared targets; plain values in and out, so it can run in any worker.

    The index engine runs first; for more than one pathway the exhaustive search then lists the
    pathways that reach its index, in what is left of ``timeout``. ``threads`` is what the engine
    may use: a worker that shares the cores with others takes 1. ``progress(joins, lower)`` hears
    of the engine's improvements.
    """
    start = time.perf_counter()
    r = _core.index_engine(encoded, timeout=timeout, memory=memory, threads=threads, progress=progress)
    found = _engine_outcome(r)
    if pathways == 1 or r["stopped"] == "interrupt" or (r["optimal"] and not r["reused"]):
        return found, r["engine"], r["bound"], time.perf_counter() - start
    left = None if timeout is None else max(0.0, timeout - (time.perf_counter() - start))
    outcome = _core.assemble(encoded, seed=seed, timeout=left, memory=memory, known_index=r["index"])
    best = min((p["index"] for p in outcome["pathways"]), default=outcome["upper_bound"])
    if not outcome["pathways"] or best > r["index"]:
        # Stopped before it reached the engine's pathway, or no reuse at all: that pathway stands.
        outcome["pathways"] = found["pathways"]
    if not outcome["complete"]:
        outcome["lower_bound"] = max(outcome["lower_bound"], r["lower_bound"])
    # The engine ran first: the most held at once is the larger of the two peaks.
    outcome["stats"]["peak_bytes"] = max(outcome["stats"]["peak_bytes"] or 0, r["stats"]["peak_bytes"] or 0)
    if pathways != "all":
        outcome["pathways"] = outcome["pathways"][:pathways]
    return outcome, "search", "search", time.perf_counter() - start


def finish(problem: Problem, solved: Solved) -> Result[Any]:
    """Build the typed result, mapping substrings back to the caller's type."""
    outcome, engine, bound, elapsed = solved
    upper, lower, complete = outcome["upper_bound"], outcome["lower_bound"], outcome["complete"]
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
    pathways = tuple(
        Pathway(
            p["index"],
            tuple((back(s), n) for s, n in p["reused"]),
            _RawPlan(p["plan"], targets),  # type: ignore[arg-type]
            targets,
        )
        for p in outcome["pathways"]
    )
    index = min((p.index for p in pathways), default=upper)
    counters: dict[str, Any] = outcome["stats"]  # each of the type its field says
    return Result(
        targets=problem.targets,
        index=index,
        upper_bound=upper,
        lower_bound=index if complete else min(lower, index),
        optimal=complete,
        pathways=pathways,
        stats=RunStats(**counters),
        elapsed=elapsed,
        engine=engine,
        bound=bound,
        stopped=outcome["stopped"],
    )


def check_options(seed: int | None, timeout: float | None, pathways: Pathways = 1) -> None:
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
    if pathways != "all":
        if not isinstance(pathways, int) or isinstance(pathways, bool):
            raise TypeError(f'pathways must be a whole number or "all", not {type(pathways).__name__}')
        if pathways < 1:
            raise ValueError(f'pathways must be a whole number >= 1 or "all", not {pathways!r}')


def check_problems(inputs: object) -> None:
    """Refuse one problem given where a batch of problems belongs."""
    if isinstance(inputs, (str, bytes, bytearray, memoryview)):
        kind = type(inputs).__name__
        raise TypeError(f"pass a list of problems, not one {kind}: [targets] is a batch of one problem")


def check_memory(memory: int | None) -> None:
    if memory is not None and (
        not isinstance(memory, int) or isinstance(memory, bool) or not 0 < memory < 2**64
    ):
        raise ValueError(f"memory must be a whole number of bytes >= 1, not {memory!r}")


@overload
def assemble(
    targets: str | Iterable[str],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | None = None,
) -> Result[str]: ...
@overload
def assemble(
    targets: bytes | bytearray | Iterable[bytes | bytearray],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | None = None,
) -> Result[bytes]: ...
def assemble(
    targets: Targets,
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | None = None,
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
    ``stopped="interrupt"`` (a second Ctrl-C raises KeyboardInterrupt). ``optimal=True`` always
    means the run went to its end, so even ``timeout=0`` returns it for a problem small enough
    to finish before the first look at the clock. ``memory`` caps the bytes the run's own
    structures hold (`DEFAULT_MEMORY`, 1 GiB, when None): what the search remembers gives way
    first, which costs only time; when what it cannot give up passes the cap, it stops like a
    timeout with ``stopped="memory"``. An engine whose solver's model would not fit gives its
    greedy pathway and copy bound with ``stopped="size"``.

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
    """
    check_options(seed, timeout, pathways)
    check_memory(memory)
    problem = prepare(targets)
    return finish(
        problem, run(problem.encoded, seed, None if timeout is None else float(timeout), pathways, memory)
    )
