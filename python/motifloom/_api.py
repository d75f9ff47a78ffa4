"""One problem: the typed result, `assemble`, and the preparing and decoding a batch reuses."""

from __future__ import annotations

import operator
import secrets
from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field, fields, replace
from typing import TYPE_CHECKING, Any, AnyStr, Generic, Literal, NamedTuple, Union, overload

from . import _core
from ._compare import Interval, compare_controls
from ._picture import plan_dot, svg_of
from ._shuffle import SHUFFLES, ShuffleKind, shuffle

if TYPE_CHECKING:
    from ._core import RawAnswer

__all__ = [
    "DEFAULT_MEMORY",
    "STAT_FIELDS",
    "ControlRun",
    "Join",
    "Pathway",
    "Pathways",
    "Plan",
    "Problem",
    "Record",
    "Result",
    "RunStats",
    "Targets",
    "assemble",
    "check_controls",
    "check_memory",
    "check_options",
    "check_problems",
    "draw_seed",
    "finish",
    "picture_title",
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


@dataclass(frozen=True)
class Join(Generic[AnyStr]):
    """One step of a plan: ``left + right`` makes ``product``."""

    left: AnyStr
    right: AnyStr
    product: AnyStr


class Plan(Sequence[Join[AnyStr]]):
    """A pathway's joins in building order, read-only: each `Join` is made when it is read.

    The core hands a plan over as numbers, four a join; a long pathway has millions of joins,
    whose products as Python strings could take far more memory than the targets, so none is
    made before it is asked for. A plan equals another plan or a tuple of the same joins, and
    pickles as its numbers.

    >>> plan = assemble("ABAB", seed=1).pathways[0].plan
    >>> len(plan), plan[0], plan[-1].product
    (2, Join(left='A', right='B', product='AB'), 'ABAB')
    >>> plan == (Join("A", "B", "AB"), Join("AB", "AB", "ABAB"))
    True
    """

    __slots__ = ("_raw", "_targets", "_words")

    def __init__(self, raw: bytes = b"", targets: tuple[AnyStr, ...] = ()) -> None:
        # raw: (target, start, split, end) of each join in native 64-bit words; the positions
        # count bytes of the encoded targets, one a character.
        self._raw = raw
        self._targets: tuple[AnyStr, ...] = targets
        self._words: Any = None

    def _numbers(self) -> Any:
        if self._words is None:
            self._words = memoryview(self._raw).cast("Q")
        return self._words

    def __len__(self) -> int:
        return len(self._raw) // 32

    @overload
    def __getitem__(self, k: int) -> Join[AnyStr]: ...
    @overload
    def __getitem__(self, k: slice) -> tuple[Join[AnyStr], ...]: ...
    def __getitem__(self, k: int | slice) -> Join[AnyStr] | tuple[Join[AnyStr], ...]:
        if isinstance(k, slice):
            return tuple(self[i] for i in range(*k.indices(len(self))))
        n = len(self)
        if not -n <= k < n:
            raise IndexError("plan index out of range")
        t, start, split, end = self._numbers()[4 * (k % n) : 4 * (k % n) + 4]
        text = self._targets[t]
        return Join(text[start:split], text[split:end], text[start:end])

    def __iter__(self) -> Iterator[Join[AnyStr]]:
        words = iter(self._numbers())
        targets = self._targets
        for t, start, split, end in zip(words, words, words, words):
            text = targets[t]
            yield Join(text[start:split], text[split:end], text[start:end])

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Plan):
            if self._targets == other._targets and self._raw == other._raw:
                return True
        elif not isinstance(other, tuple):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    def __hash__(self) -> int:
        return hash(tuple(self))

    def __repr__(self) -> str:
        shown = ", ".join(map(repr, self[:3]))
        more = f", ... {len(self) - 3:,} more" if len(self) > 3 else ""
        return f"Plan([{shown}{more}])"

    def __reduce__(self) -> tuple[Any, ...]:
        return Plan, (self._raw, self._targets)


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
    plan: Sequence[Join[AnyStr]] = field(default=(), repr=False, compare=False)
    targets: tuple[AnyStr, ...] = field(default=(), repr=False, compare=False)
    #: The proven lower bound of the index when the run did not prove this pathway optimal.
    lower_bound: int | None = field(default=None, repr=False, compare=False)

    def to_dot(self, title: str | None = None) -> str:
        """The plan as a Graphviz DOT graph: one node per distinct piece, edges from parts to
        products, characters at the top, targets highlighted, reused pieces with how many times
        they are reused (as in ``reused``: the uses after the one that builds them). ``title``
        goes before the words on the bound, a record's id say.

        >>> print(assemble("ABAB", seed=1).pathways[0].to_dot())  # doctest: +ELLIPSIS
        digraph pathway {
        ...
          p2 [label="AB ...", tooltip="AB...(built once, reused \u00d71)", ...];
        ...
        """
        return plan_dot(self.plan, self.targets, picture_title(self.index, self.lower_bound, title))


def picture_title(index: int, lower: int | None, title: str | None = None) -> str:
    """The words over a picture: what is proven of the index, and the colours.

    >>> picture_title(88, 82, "gene7")
    'gene7: assembly index at most 88, at least 82   (blue: built once, reused \u00d7n; yellow: target)'
    """
    proven = (
        f"assembly index {index}" if lower is None else f"assembly index at most {index}, at least {lower}"
    )
    head = proven if title is None else f"{title}: {proven}"
    return f"{head}   (blue: built once, reused \u00d7n; yellow: target)"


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
    comparisons: two runs that find the same answer are equal, and neither do ``elapsed``, the
    seconds the run took, and ``seed``. ``engine`` says what found the index: "search" (the
    exhaustive search, for more than one pathway), "sat" (the solver, with the pathway search by
    turns), "local search" (the pathway search alone, given a time limit or a budget where the
    solver's model would not fit) or "greedy" (the pairing alone, when nothing else was needed
    or could run); ``bound`` what proved ``lower_bound``: "search" (the search was exhausted, or
    its bound when stopped), "solver" (the solver's cores raised it), "lower bound" (the copy
    bound) or "trivial" (the bound from counts alone, distinct adjacent pairs and the doubling of
    lengths, of a run stopped before its first answer: such a run may have no pathway, and its
    index is then ``upper_bound``). ``stopped`` says why a run that is not optimal ended:
    "timeout", "effort" (its budget of work was spent), "memory" (what it could not give up
    passed its memory cap), "interrupt" (Ctrl-C) or "size" (the solver's model would not fit in
    the memory cap, so only the greedy pathway and the copy bound are given); it is None
    otherwise. A timeout shorter than the engine's first answer is passed by that answer's time
    (``stats.first_answer``). ``seed`` is the run's seed: the one given, or the one drawn for the
    controls when none was, which repeats them.

    With controls (``controls=N``), ``control_shuffle`` names the kind of shuffle and the other
    ``control_*`` fields are those of `Comparison` over the shuffles that ran:
    ``control_not_run`` counts those that did not run to their end, and ``control_stopped`` says
    why ("interrupt" for Ctrl-C, else what happened to the batch's workers). Without controls
    they are all None.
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
    listing_stopped: str | None = None
    id: str | None = None
    description: str | None = None
    seed: int | None = field(default=None, compare=False)
    control_shuffle: str | None = None
    control_n: int | None = None
    control_failed: int | None = None
    control_not_run: int | None = None
    control_stopped: str | None = None
    control_mean: float | None = None
    control_sd: float | None = None
    control_z: float | None = None
    control_below: float | None = None
    control_verdict: str | None = None

    @property
    def lengths(self) -> tuple[int, ...]:
        return tuple(map(len, self.targets))

    def _repr_svg_(self) -> str | None:
        """The first pathway's picture, for notebooks; None when there is no pathway or Graphviz."""
        if not self.pathways:
            return None
        return svg_of(self.pathways[0].to_dot(self.id))


class Record(NamedTuple):
    """One record of a sequence file: ``id`` is the header's first word, ``description`` the rest
    of it, ``sequence`` the letters. `assemble` and `assemble_many` take it as one target, and
    the result carries its id and description."""

    id: str
    description: str
    sequence: str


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
) -> RawAnswer:
    """The core's answer for prepared targets; plain values in and out, so it can run in any worker.

    ``threads`` is what the index engine may use: a worker that shares the cores with others
    takes 1. ``progress(joins, lower)`` hears of the engine's improvements.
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
) -> ControlRun:
    """One shuffled control of a problem, shuffled and run where it runs, as the problem is run.

    The shuffle is drawn in the worker, so that a batch hands over the problem's targets once a
    shuffle and holds none of them, and only the interval comes back.
    """
    shuffled = shuffle(tuple(targets), kind, seed=seed, problem=problem, number=number)
    answer = run(prepare(shuffled).encoded, seed, timeout, pathways, memory, effort, threads, progress)
    return ControlRun(answer["index"], answer["lower_bound"], answer["stopped"])


def with_controls(
    result: Result[Any],
    kind: ShuffleKind,
    runs: Sequence[Interval | None],
    not_run: int,
    stopped: str | None,
) -> Result[Any]:
    """The result with its controls compared: ``runs`` holds the interval of each shuffle that ran
    to its end, None for one that failed; ``not_run`` did not, for the reason ``stopped``."""
    c = compare_controls((result.index, result.lower_bound), runs)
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
        engine=answer["engine"],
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
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
) -> Result[str]: ...
@overload
def assemble(
    targets: bytes | bytearray | Iterable[bytes | bytearray],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
) -> Result[bytes]: ...
def assemble(
    targets: Targets,
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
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
    to finish before the first look at the clock. ``effort`` is a budget of the run's own work,
    in units of about a second each: spent, it stops the run with ``stopped="effort"``; unlike a
    timeout it stops at the same place on any machine, so with a seed the same targets get the
    same answer anywhere (with both, whichever comes first stops the run). ``memory`` caps the
    bytes the run's own structures hold (`DEFAULT_MEMORY`, 1 GiB, when None): what the search
    remembers gives way first, which costs only time; when what it cannot give up passes the
    cap, it stops like a timeout with ``stopped="memory"``. An engine whose solver's model would
    not fit gives its greedy pathway and copy bound with ``stopped="size"``.

    ``controls=N`` also runs N shuffles of the targets (each target shuffled on its own, as
    `shuffle` does with ``problem=0``; ``shuffle`` is the kind), each as the targets are run, and
    sets the result's ``control_*`` fields; without a seed one is drawn, and ``seed`` says it.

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
    check_memory(memory)
    check_controls(controls, shuffle)
    problem = prepare(targets)
    if controls and seed is None:
        seed = draw_seed()
    limit = None if timeout is None else float(timeout)
    budget = None if effort is None else float(effort)
    result = finish(problem, run(problem.encoded, seed, limit, pathways, memory, budget), seed)
    if not controls:
        return result
    assert seed is not None
    runs: list[Interval | None] = []
    stopped = "interrupt" if result.stopped == "interrupt" else None
    for number in range(controls if stopped is None else 0):
        try:
            control = run_control(problem.targets, shuffle, 0, number, seed, limit, pathways, memory, budget)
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
    return with_controls(result, shuffle, runs, controls - len(runs), stopped)
