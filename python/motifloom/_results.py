"""The typed answers: a pathway's joins and plan, a run's counters, a problem's result, and a
record of a sequence file."""

from __future__ import annotations

from collections.abc import Iterator, Sequence
from dataclasses import dataclass, field, fields
from typing import Any, AnyStr, Generic, NamedTuple, overload

from ._picture import plan_dot, svg_of

__all__ = ["STAT_FIELDS", "Join", "Pathway", "Plan", "Record", "Result", "RunStats", "picture_title"]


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

    >>> from motifloom import assemble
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

    >>> from motifloom import assemble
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

        >>> from motifloom import assemble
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
    they are all None. ``control_p_lower``, ``control_p_higher`` and ``control_test`` are the
    rank test of the index found with the run's budget; ``control_q_lower`` and
    ``control_q_higher`` are its Benjamini-Hochberg q-values over a batch, which only the whole
    batch gives: `with_q_values` sets them (and `to_frame` when they are missing).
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
    control_p_lower: float | None = None
    control_p_higher: float | None = None
    control_q_lower: float | None = None
    control_q_higher: float | None = None
    control_test: str | None = None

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
