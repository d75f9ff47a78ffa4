"""One writer per output format: each writes a problem's outcome as soon as it comes."""

from __future__ import annotations

import contextlib
import csv
import json
import sys
from collections.abc import Iterable, Iterator
from typing import IO, Any

from ._api import STAT_FIELDS, Pathway, Result
from ._batch import Failure, Outcome
from ._fields import FIELDS, LONG_FIELDS, STATS
from ._picture import uses
from ._readers import Entry

SHORT = 30  # characters of a target that --targets short keeps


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
        return [
            shown(t) if len(t) <= SHORT else f"{shown(t[:SHORT])}… ({len(t):,} characters)" for t in targets
        ]
    return [shown(t) for t in targets]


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


def record(position: int, entry: Entry, outcome: Outcome, echo: str, limit: int | None) -> dict[str, Any]:
    """The fields of one outcome that json and csv carry, as plain JSON values in their order;
    absent ones are None."""
    values: dict[str, Any] = {
        "position": position,
        "problem": position + 1,
        "id": entry.id,
        "targets": echoed(outcome.targets, echo),
    }
    if isinstance(outcome, Failure):
        values["error"] = f"{outcome.error}: {outcome.message}"
    else:
        values.update(
            index=outcome.index,
            upper_bound=outcome.upper_bound,
            lower_bound=outcome.lower_bound,
            optimal=outcome.optimal,
            stopped=outcome.stopped,
            engine=outcome.engine,
            bound=outcome.bound,
            elapsed=round(outcome.elapsed, 6),
            pathways=[
                {
                    "index": p.index,
                    "reused": [{"substring": s, "count": n} for s, n in p.reused],
                    "plan": [{"left": j.left, "right": j.right, "product": j.product} for j in p.plan],
                }
                for p in _shown_pathways(outcome, limit)
            ],
            **{name: getattr(outcome.stats, name) for name in STAT_FIELDS},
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
    """Writes the outcomes of one run to ``out`` in its format, each flushed as it comes."""

    def __init__(self, out: IO[str], echo: str = "full", plan: bool = False, limit: int | None = None):
        self.out, self.echo, self.plan, self.limit = out, echo, plan, limit

    def write(self, position: int, entry: Entry, outcome: Outcome) -> None:
        chunk = self.chunk(position, entry, outcome)
        with _beside_bar(self.out):
            self.out.write(chunk)
            self.out.flush()

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        raise NotImplementedError


class TextWriter(Writer):
    """For reading: the index, the reused substrings of each pathway, and with ``plan`` its joins."""

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        lines = self.lines(position + 1, entry, outcome)
        return ("\n" if position > 0 else "") + "".join(line + "\n" for line in lines)

    def lines(self, problem: int, entry: Entry, outcome: Outcome) -> Iterator[str]:
        name = "" if entry.id is None else f" ({show(entry.id)})"
        targets = echoed(outcome.targets, self.echo, quote=True)
        yield f"problem {problem}{name}" + ("" if targets is None else ": " + " ".join(targets))
        if isinstance(outcome, Failure):
            yield f"  error: {outcome.error}: {outcome.message}"
            return
        yield "  " + summary(outcome)
        shown = _shown_pathways(outcome, self.limit)
        if not any(p.reused for p in shown):
            yield "  no reuse " + ("possible" if outcome.optimal else "found before the run stopped")
        for k, pathway in enumerate(shown, 1):
            if pathway.reused:
                reused = ", ".join(f"{show(s)} x{n}" for s, n in pathway.reused)
                yield f"  pathway {k}: {reused}"
            if self.plan:
                yield from (f"    {line}" for line in plan_lines(pathway, outcome.targets))


_STOPS = {
    "timeout": "stopped by the timeout",
    "memory": "stopped by the memory cap",
    "interrupt": "stopped by Ctrl-C",
    "size": "the solver's model would not fit in memory, so this is the greedy pathway and the copy bound",
}


def summary(outcome: Result[Any]) -> str:
    """The line that gives the index, what is proven of it, and the joins it would take without reuse.

    >>> from motifloom import Result
    >>> print(summary(Result(("ABAB",), 2, 3, 2, True, ())))
    assembly index 2, optimal (3 joins without reuse)
    >>> print(summary(Result(("ABAB",), 9, 12, 7, False, (), bound="solver", stopped="timeout")))
    ... # doctest: +NORMALIZE_WHITESPACE
    assembly index at most 9 and at least 7 (proven by the solver): stopped by the timeout
    (12 joins without reuse)
    """
    plain = f"({outcome.upper_bound} joins without reuse)"
    if outcome.optimal:
        return f"assembly index {outcome.index}, optimal {plain}"
    proof = " (proven by the solver)" if outcome.bound == "solver" else ""
    cause = _STOPS.get(outcome.stopped or "", "stopped")
    return (
        f"assembly index at most {outcome.index} and at least {outcome.lower_bound}{proof}: {cause} {plain}"
    )


class DotWriter(Writer):
    """One Graphviz graph per pathway shown; a comment for a problem without any."""

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        problem = position + 1
        if isinstance(outcome, Failure):
            return f"// problem {problem} failed: {outcome.error}\n"
        graphs = []
        for k, pathway in enumerate(_shown_pathways(outcome, self.limit), 1):
            dot = pathway.to_dot()
            graphs.append(dot.replace("digraph pathway {", f"digraph problem{problem}_pathway{k} {{", 1))
        return "".join(graphs)


class JsonWriter(Writer):
    """One JSON object a line, the search counters in one object of their own."""

    def chunk(self, position: int, entry: Entry, outcome: Outcome) -> str:
        nested: dict[str, Any] = {}
        for name, value in record(position, entry, outcome, self.echo, self.limit).items():
            if name not in STAT_FIELDS:
                nested[name] = value
            elif isinstance(outcome, Failure):
                nested[STATS] = None
            else:
                nested.setdefault(STATS, {})[name] = value
        return json.dumps(nested, ensure_ascii=False) + "\n"


def _csv_cell(value: Any) -> Any:
    return json.dumps(value, ensure_ascii=False) if isinstance(value, (bool, list)) else value


class CsvWriter(Writer):
    """One row per problem under a header; nested fields as JSON, empty cells for absent ones."""

    fields = FIELDS

    def __init__(self, out: IO[str], echo: str = "full", plan: bool = False, limit: int | None = None):
        super().__init__(out, echo, plan, limit)
        self.table = csv.DictWriter(out, [f.name for f in self.fields], lineterminator="\n")
        self.table.writeheader()

    def write(self, position: int, entry: Entry, outcome: Outcome) -> None:
        with _beside_bar(self.out):
            self.table.writerows(self.rows(record(position, entry, outcome, self.echo, self.limit)))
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
