"""One writer per output format: each writes a problem's outcome as soon as it comes."""

from __future__ import annotations

import contextlib
import csv
import json
import re
import sys
import uuid
from collections.abc import Iterable, Iterator
from typing import IO, Any

from ._compare import ALPHA
from ._fields import FIELDS, LONG_FIELDS, STATS
from ._outcomes import Failure, Outcome
from ._picture import uses
from ._readers import Entry
from ._results import STAT_FIELDS, Pathway, Result
from ._words import plural

SHORT = 30  # characters of a target that --targets short keeps
# The fields a result carries under the same names in the records.
CONTROL_FIELDS = (
    "seed",
    "control_shuffle",
    "control_n",
    "control_failed",
    "control_not_run",
    "control_stopped",
    "control_mean",
    "control_sd",
    "control_z",
    "control_below",
    "control_verdict",
    "control_p_lower",
    "control_p_higher",
    "control_q_lower",
    "control_q_higher",
    "control_test",
)
PIECES = 10  # reused pieces of a pathway that --targets short and none show


def _escape(c: str) -> str:
    named = {"\n": "\\n", "\t": "\\t", "\r": "\\r", '"': '\\"', "\\": "\\\\"}
    if c in named:
        return named[c]
    return f"\\u{ord(c):04x}" if ord(c) <= 0xFFFF else f"\\U{ord(c):08x}"


def show(s: str) -> str:
    """A target or substring as text output shows it: bare when that is unambiguous, else quoted.

    >>> print(show("ABRA"), show("a, b"), show(" "), show("x\\ty"), show(""))
    ABRA "a, b" " " "x\\ty" ""
    """
    if s and all(c.isprintable() and not c.isspace() and c not in '",\\' for c in s):
        return s
    return '"' + "".join(c if c.isprintable() and c not in '"\\' else _escape(c) for c in s) + '"'


def echoed(targets: Iterable[str], echo: str, quote: bool = False) -> list[str] | None:
    """The targets as --targets shows them, each quoted as `show` does for text output.

    >>> echoed(["ACGT" * 10, "A C"], "short", quote=True)
    ['ACGTACGTACGTACGTACGTACGTACGTAC… (40 characters)', '"A C"']
    """
    if echo == "none":
        return None
    shown = show if quote else str
    if echo == "short":
        return [shortened(t, shown) for t in targets]
    return [shown(t) for t in targets]


def shortened(text: str, shown: Any = str) -> str:
    """A text cut to its first SHORT characters, with its length, when it is longer."""
    if len(text) <= SHORT:
        return str(shown(text))
    return f"{shown(text[:SHORT])}… ({plural(len(text), 'character')})"


def pieces_line(reused: Iterable[tuple[str, int]], echo: str) -> str:
    """The reused pieces of a pathway with their counts, all of them for ``--targets full``; else
    the first PIECES, each shortened, and how many more.

    >>> pieces_line([("AB", 2), ("C" * 40, 1)], "short")
    'AB x2, CCCCCCCCCCCCCCCCCCCCCCCCCCCCCC… (40 characters) x1'
    >>> pieces_line([(str(k), 1) for k in range(12)], "none")
    '0 x1, 1 x1, 2 x1, 3 x1, 4 x1, 5 x1, 6 x1, 7 x1, 8 x1, 9 x1, ... 2 more'
    """
    pieces = list(reused)
    if echo == "full":
        return ", ".join(f"{show(s)} x{n}" for s, n in pieces)
    line = ", ".join(f"{shortened(s, show)} x{n}" for s, n in pieces[:PIECES])
    return line + (f", ... {len(pieces) - PIECES:,} more" if len(pieces) > PIECES else "")


def plan_lines(pathway: Pathway[Any], targets: tuple[Any, ...]) -> Iterator[str]:
    """The joins of a pathway, numbered, with the products built once and used again marked.

    >>> from motifloom import assemble
    >>> r = assemble("ABAB", seed=1)
    >>> for line in plan_lines(r.pathways[0], r.targets):
    ...     print(line)
    1. A + B -> AB  (reused x1)
    2. AB + AB -> ABAB
    """
    served = uses(pathway.plan, targets)
    for k, join in enumerate(pathway.plan, 1):
        line = f"{k}. {show(join.left)} + {show(join.right)} -> {show(join.product)}"
        yield line + (f"  (reused x{served[join.product] - 1})" if served[join.product] > 1 else "")


def _shown_pathways(outcome: Outcome, limit: int | None) -> tuple[Pathway[Any], ...]:
    return () if isinstance(outcome, Failure) else outcome.pathways[:limit]


def record(
    position: int, outcome: Outcome, echo: str = "full", limit: int | None = None, plan: bool = True
) -> dict[str, Any]:
    """The fields of one outcome that json and csv carry, as plain JSON values in their order;
    absent ones are None. ``plan`` says whether each pathway carries its joins."""
    values: dict[str, Any] = {
        "position": position,
        "problem": position + 1,
        "id": outcome.id,
        "description": outcome.description,
        "targets": echoed(outcome.targets, echo),
        "length": sum(map(len, outcome.targets)) if outcome.targets else None,
    }
    if isinstance(outcome, Failure):
        values["error"] = f"{outcome.error}: {outcome.message}"
    else:
        pathways = []
        for p in _shown_pathways(outcome, limit):
            shown: dict[str, Any] = {
                "index": p.index,
                "reused": [{"substring": s, "count": n} for s, n in p.reused],
            }
            if plan:
                shown["plan"] = [{"left": j.left, "right": j.right, "product": j.product} for j in p.plan]
            pathways.append(shown)
        values.update(
            index=outcome.index,
            upper_bound=outcome.upper_bound,
            lower_bound=outcome.lower_bound,
            optimal=outcome.optimal,
            stopped=outcome.stopped,
            listing_stopped=outcome.listing_stopped,
            engine=outcome.engine,
            bound=outcome.bound,
            elapsed=round(outcome.elapsed, 6),
            pathways=pathways,
            **{name: getattr(outcome.stats, name) for name in STAT_FIELDS},
            **{name: getattr(outcome, name) for name in CONTROL_FIELDS},
        )
    return {f.name: values.get(f.name) for f in FIELDS}


@contextlib.contextmanager
def _beside_bar(out: IO[str]) -> Iterator[None]:
    """Makes the progress bar, if one is drawn, step aside while a record is written."""
    # The bar's library is loaded by the batch that draws one; without a bar it need not load.
    tqdm = sys.modules.get("tqdm")
    with tqdm.tqdm.external_write_mode(file=out) if tqdm is not None else contextlib.nullcontext():
        yield


class Writer:
    """Writes the outcomes of one run to ``out`` in its format, each flushed as it comes.
    ``limit`` is the pathways shown of each problem, ``default_timeout`` the seconds of the time
    limit when it was not given, for the words of a run it stopped; ``drawn_seed`` says that the
    run's seed was drawn, so that text shows it beside the controls it repeats; ``alpha`` and
    ``fdr`` say how the rank test of the controls was taken."""

    def __init__(
        self,
        out: IO[str],
        echo: str = "full",
        plan: bool = False,
        limit: int | None = None,
        default_timeout: float | None = None,
        drawn_seed: bool = False,
        *,
        alpha: float = ALPHA,
        fdr: bool = False,
    ):
        self.out, self.echo, self.plan, self.limit = out, echo, plan, limit
        self.default_timeout = default_timeout
        self.drawn_seed = drawn_seed
        self.alpha, self.fdr = alpha, fdr

    def write(self, position: int, entry: Entry, outcome: Outcome) -> None:
        pieces = self.pieces(position, entry, outcome)
        with _beside_bar(self.out):
            for piece in pieces:
                self.out.write(piece)
            self.out.flush()

    def pieces(self, position: int, entry: Entry, outcome: Outcome) -> Iterator[str]:
        """The outcome's text in pieces, written as they come."""
        yield self.chunk(position, entry, outcome)

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        raise NotImplementedError


class TextWriter(Writer):
    """For reading: the index, the reused substrings of each pathway, and with ``plan`` its joins."""

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        lines = self.lines(position + 1, entry, outcome)
        return ("\n" if position > 0 else "") + "".join(line + "\n" for line in lines)

    def lines(self, problem: int, entry: Entry, outcome: Outcome) -> Iterator[str]:
        name = "" if outcome.id is None else f" ({show(outcome.id)})"
        targets = echoed(outcome.targets, self.echo, quote=True)
        yield f"problem {problem}{name}" + ("" if targets is None else ": " + " ".join(targets))
        if isinstance(outcome, Failure):
            yield f"  error: {outcome.error}: {outcome.message}"
            return
        yield "  " + summary(outcome, self.default_timeout)
        if outcome.listing_stopped is not None:
            yield f"  the listing of best pathways was {_STOPS[outcome.listing_stopped]}: there may be more"
        if outcome.control_shuffle is not None:
            yield "  " + controls_line(outcome, self.drawn_seed)
            yield "  " + test_line(outcome, self.alpha, self.fdr)
        shown = _shown_pathways(outcome, self.limit)
        if not any(p.reused for p in shown):
            yield "  no reuse " + ("possible" if outcome.optimal else "found before the run stopped")
        for k, pathway in enumerate(shown, 1):
            if pathway.reused:
                yield f"  pathway {k}: {pieces_line(pathway.reused, self.echo)}"
            if self.plan:
                yield from (f"    {line}" for line in plan_lines(pathway, outcome.targets))


_STOPS = {
    "timeout": "stopped by the timeout",
    "effort": "stopped when its budget of work (--effort) was spent",
    "memory": "stopped by the memory cap",
    "interrupt": "stopped by Ctrl-C",
    "size": "the solver's model would not fit in memory, so this is the greedy pathway and the copy bound",
}


def summary(outcome: Result[Any], default_timeout: float | None = None) -> str:
    """The line that gives the index, what is proven of it, and the joins it would take without
    reuse. ``default_timeout`` names the limit that stopped it when none was given.

    >>> from motifloom import Result
    >>> print(summary(Result(("ABAB",), 2, 3, 2, True, ())))
    assembly index 2, optimal (3 joins without reuse)
    >>> print(summary(Result(("AB",), 1, 1, 1, True, ())))
    assembly index 1, optimal (1 join without reuse)
    >>> print(summary(Result(("ABAB",), 9, 12, 7, False, (), bound="solver", stopped="timeout"), 10))
    ... # doctest: +NORMALIZE_WHITESPACE
    assembly index at most 9 and at least 7 (proven by the solver): stopped by the default time
    limit of 10 s (--timeout none lifts it) (12 joins without reuse)
    """
    plain = f"({plural(outcome.upper_bound, 'join')} without reuse)"
    if outcome.optimal:
        return f"assembly index {outcome.index}, optimal {plain}"
    proof = " (proven by the solver)" if outcome.bound == "solver" else ""
    cause = _STOPS.get(outcome.stopped or "", "stopped")
    if outcome.stopped == "timeout" and default_timeout is not None:
        cause = f"stopped by the default time limit of {default_timeout:g} s (--timeout none lifts it)"
    return (
        f"assembly index at most {outcome.index} and at least {outcome.lower_bound}{proof}: {cause} {plain}"
    )


_VERDICTS = {
    "lower": "lower than its shuffles",
    "higher": "higher than its shuffles",
    "inconclusive": "inconclusive: the bounds do not set it apart from its shuffles",
}


def controls_line(outcome: Result[Any], drawn_seed: bool = False) -> str:
    """What the controls of a result say, in one line; ``drawn_seed`` adds the seed that repeats them.

    >>> from motifloom import Result
    >>> r = Result(("ABRACADABRA",), 7, 10, 7, True, (), seed=1, control_shuffle="letters",
    ...     control_n=10, control_failed=0, control_not_run=0, control_mean=8.6, control_sd=0.516,
    ...     control_z=-3.1, control_below=0.0, control_verdict="lower")
    >>> print(controls_line(r))
    controls: 10 letter shuffles, mean 8.6 +- 0.5, z -3.1, 0% at or below; lower than its shuffles
    """
    kind = {"letters": "letter shuffle", "pairs": "pair shuffle"}[outcome.control_shuffle or "letters"]
    n, failed, not_run = outcome.control_n or 0, outcome.control_failed or 0, outcome.control_not_run or 0
    ran = plural(n, kind)
    if failed or not_run:
        ran = f"{n} of {plural(n + failed + not_run, kind)} answered"
        why = {"interrupt": "Ctrl-C"}.get(outcome.control_stopped or "", outcome.control_stopped)
        apart = [f"{failed} failed"] if failed else []
        apart += [f"{not_run} not run: {why}"] if not_run else []
        ran += f" ({'; '.join(apart)})"
    if drawn_seed and outcome.seed is not None:
        ran += f" (seed {outcome.seed})"
    parts = [ran]
    if outcome.control_mean is not None:
        spread = "" if outcome.control_sd is None else f" +- {outcome.control_sd:.1f}"
        parts.append(f"mean {outcome.control_mean:.1f}{spread}")
    if outcome.control_z is not None:
        parts.append(f"z {outcome.control_z:.1f}")
    if outcome.control_below is not None:
        parts.append(f"{outcome.control_below:.0%} at or below")
    return f"controls: {', '.join(parts)}; {_VERDICTS[outcome.control_verdict or 'inconclusive']}"


def test_line(outcome: Result[Any], alpha: float = ALPHA, fdr: bool = False) -> str:
    """The rank test of a result's controls in one line: its p-values and its verdict at ``alpha``,
    which with ``fdr`` the batch's q-values give at its end.

    >>> from motifloom import Result
    >>> r = Result(("ABRACADABRA",), 7, 10, 7, True, (), control_p_lower=0.05, control_p_higher=1.0,
    ...     control_test="lower")
    >>> print(test_line(r))
    rank test of the index found with this budget: p 0.05 lower, 1 higher; lower at alpha 0.05
    >>> print(test_line(r, fdr=True))
    rank test of the index found with this budget: p 0.05 lower, 1 higher; verdict by q-value below
    """
    p_lower, p_higher = outcome.control_p_lower, outcome.control_p_higher
    shown = "p none" if p_lower is None else f"p {p_lower:.3g} lower, {p_higher or 1:.3g} higher"
    verdict = "verdict by q-value below" if fdr else f"{outcome.control_test or 'neither'} at alpha {alpha:g}"
    return f"rank test of the index found with this budget: {shown}; {verdict}"


class DotWriter(Writer):
    """One Graphviz graph per pathway shown; a comment for a problem without any."""

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        problem = position + 1
        if isinstance(outcome, Failure):
            return f"// problem {problem} failed: {outcome.error}\n"
        graphs = []
        for k, pathway in enumerate(_shown_pathways(outcome, self.limit), 1):
            dot = pathway.to_dot(outcome.id)
            graphs.append(dot.replace("digraph pathway {", f"digraph problem{problem}_pathway{k} {{", 1))
        return "".join(graphs)


JOINS_AT_ONCE = 10_000  # joins of a plan turned into JSON at a time


def plan_json(plan: Iterable[Any]) -> Iterator[str]:
    """A plan as the JSON array `json.dumps` makes of its joins, some thousands at a time: the
    plan of a long pathway as one string would take many times what the run held."""
    yield "["
    batch: list[dict[str, Any]] = []
    more = ""
    for j in plan:
        batch.append({"left": j.left, "right": j.right, "product": j.product})
        if len(batch) == JOINS_AT_ONCE:
            yield more + json.dumps(batch, ensure_ascii=False)[1:-1]
            more, batch = ", ", []
    if batch:
        yield more + json.dumps(batch, ensure_ascii=False)[1:-1]
    yield "]"


class JsonWriter(Writer):
    """One JSON object a line, the search counters in one object of their own."""

    def pieces(self, position: int, entry: Entry, outcome: Outcome) -> Iterator[str]:
        nested: dict[str, Any] = {}
        for name, value in record(position, outcome, self.echo, self.limit, plan=False).items():
            if name not in STAT_FIELDS:
                nested[name] = value
            elif isinstance(outcome, Failure):
                nested[STATS] = None
            else:
                nested.setdefault(STATS, {})[name] = value
        # Each plan stands in the line as a mark no text can hold, then goes out in pieces there.
        mark = f"\x00plan-{uuid.uuid4().hex}-"
        plans = [p.plan for p in _shown_pathways(outcome, self.limit)]
        for k, shown in enumerate(nested.get("pathways") or ()):
            shown["plan"] = f"{mark}{k}"
        line = json.dumps(nested, ensure_ascii=False) + "\n"
        parts = re.split(re.escape(json.dumps(mark)[:-1]) + r'(\d+)"', line)
        yield parts[0]
        for k in range(1, len(parts), 2):
            yield from plan_json(plans[int(parts[k])])
            yield parts[k + 1]


def _csv_cell(value: Any) -> Any:
    return json.dumps(value, ensure_ascii=False) if isinstance(value, (bool, list)) else value


class CsvWriter(Writer):
    """One row per problem under a header; nested fields as JSON, empty cells for absent ones."""

    fields = FIELDS

    def __init__(
        self,
        out: IO[str],
        echo: str = "full",
        plan: bool = False,
        limit: int | None = None,
        default_timeout: float | None = None,
        drawn_seed: bool = False,
        *,
        alpha: float = ALPHA,
        fdr: bool = False,
    ):
        super().__init__(out, echo, plan, limit, default_timeout, drawn_seed, alpha=alpha, fdr=fdr)
        self.table = csv.DictWriter(out, [f.name for f in self.fields], lineterminator="\n")
        self.table.writeheader()

    def write(self, position: int, entry: Entry, outcome: Outcome) -> None:
        with _beside_bar(self.out):
            values = record(position, outcome, self.echo, self.limit, plan=self.plan)
            self.table.writerows(self.rows(values))
            self.out.flush()

    def rows(self, values: dict[str, Any]) -> Iterator[dict[str, Any]]:
        yield {name: _csv_cell(value) for name, value in values.items()}


class LongCsvWriter(CsvWriter):
    """One row per reused substring of each pathway shown; a problem without any has one row."""

    fields = LONG_FIELDS

    def rows(self, values: dict[str, Any]) -> Iterator[dict[str, Any]]:
        names = {f.name for f in self.fields}
        row = {name: _csv_cell(value) for name, value in values.items() if name in names}
        pieces = [(k, r) for k, p in enumerate(values["pathways"] or [], 1) for r in p["reused"]]
        if not pieces:
            yield row
        for k, reused in pieces:
            yield {**row, "pathway": k, "substring": reused["substring"], "count": reused["count"]}


WRITERS: dict[str, type[Writer]] = {
    "text": TextWriter,
    "json": JsonWriter,
    "csv": CsvWriter,
    "csv-long": LongCsvWriter,
    "dot": DotWriter,
}
