"""The command line: ``motifloom TARGET...`` or ``python -m motifloom TARGET...``.

Exit status: 0 when every problem was solved, 1 when some problem failed (its record says why),
2 for a bad option or input, 130 when interrupted.
"""

from __future__ import annotations

import argparse
import contextlib
import csv
import dataclasses
import gzip
import json
import os
import sys
import zlib
from collections.abc import Generator, Iterable, Iterator, Sequence
from concurrent.futures import Executor
from typing import IO, Any, NamedTuple, NoReturn

from . import __version__
from ._api import STAT_FIELDS, Pathway, RunStats
from ._batch import Failure, Outcome, assemble_many
from ._picture import uses

FORMATS = ("text", "json", "csv", "csv-long", "dot")
TARGET_ECHOES = ("full", "short", "none")
SHORT = 30  # characters of a target that --targets short keeps

# Every field of the json and csv records: name, the pandas dtype that reads its csv column, meaning.
FIELDS: tuple[tuple[str, str, str], ...] = (
    ("position", "Int64", "the problem's place in the input, from 0 (as Failure.position)"),
    ("problem", "Int64", "the same place from 1, as the text output and error lines count"),
    ("id", "string", "the FASTA record's name; empty for other input"),
    ("targets", "string", "the targets (a JSON list in csv), as --targets shows them"),
    ("index", "Int64", "the least assembly index found"),
    ("upper_bound", "Int64", "joins needed without any reuse"),
    ("lower_bound", "Int64", "the index is at least this; equals index when optimal"),
    ("optimal", "boolean", "true when proven: the search ran to its end"),
    ("stopped", "string", "why a run that is not optimal ended: timeout or memory; empty otherwise"),
    ("engine", "string", "what found the index: search, sat (--pathways 1) or greedy"),
    ("bound", "string", "what proved lower_bound: search, solver or lower bound"),
    ("elapsed", "Float64", "seconds the search took"),
    (
        "pathways",
        "string",
        "best pathways, each an index, its reused substrings with counts and its plan (JSON)",
    ),
    *((f.name, "Int64", f"{f.metadata['meaning']} (json: in stats)") for f in dataclasses.fields(RunStats)),
    ("error", "string", "why the problem failed: exception type and message; empty when solved"),
)
# The long csv: one row per reused substring of each pathway; a problem with none has one row.
LONG_FIELDS: tuple[tuple[str, str, str], ...] = (
    *(f for f in FIELDS if f[0] in ("position", "problem", "id")),
    *(
        f
        for f in FIELDS
        if f[0] in ("index", "upper_bound", "lower_bound", "optimal", "stopped", "engine", "bound", "elapsed")
    ),
    ("pathway", "Int64", "the pathway's number within its problem, from 1"),
    ("substring", "string", "a reused substring"),
    ("count", "Int64", "how many joins reuse it"),
    FIELDS[-1],
)
CSV_DTYPES = {name: dtype for name, dtype, _ in (*FIELDS, *LONG_FIELDS)}


class UsageError(Exception):
    """A bad option or input: reported on one line, exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


def _whole(text: str) -> int:
    value = int(text)
    if not 0 <= value < 2**64:
        raise ValueError(text)
    return value


_whole.__name__ = "seed"


def _seconds(text: str) -> float:
    value = float(text)
    if not value >= 0:
        raise ValueError(text)
    return value


_seconds.__name__ = "number of seconds"


def _positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise ValueError(text)
    return value


_positive.__name__ = "job count"

_UNITS = {"": 1, "K": 2**10, "M": 2**20, "G": 2**30}


def _bytes(text: str) -> int:
    """A size in bytes, with an optional K, M or G (powers of 1024): ``2G``, ``512M``, ``100000``."""
    number, unit = text.strip(), ""
    if number[-1:].upper() in _UNITS:
        number, unit = number[:-1], number[-1:].upper()
    value = int(float(number) * _UNITS[unit])
    if not 0 < value < 2**64:
        raise ValueError(text)
    return value


_bytes.__name__ = "size in bytes"


def _pathways(text: str) -> int | str:
    if text == "all":
        return text
    return _positive(text)


_pathways.__name__ = "pathways"


def _limit(args: argparse.Namespace) -> int | None:
    return None if args.pathways == "all" else int(args.pathways)


def _epilog() -> str:
    width = max(len(name) for name, _, _ in FIELDS)
    rows = "\n".join(f"  {name:<{width}}  {meaning}" for name, _, meaning in FIELDS)
    long = ", ".join(name for name, _, _ in LONG_FIELDS)
    return (
        "Input: arguments and the lines of a file are one problem unless --each is given; blank and\n"
        "whitespace-only lines are skipped. FASTA input makes one problem per record (--together\n"
        "makes them one). Files may be gzipped.\n\n"
        f"Fields of json and csv records:\n{rows}\n\n"
        f"csv-long has one row per reused substring of each pathway, with the fields\n  {long}\n\n"
        "Exit status: 0 all solved, 1 some problem failed, 2 bad option or input, 130 interrupted."
    )


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="motifloom",
        description="Find the assembly index of strings: the fewest joins that build them from single "
        "characters when any piece built once may be reused.",
        epilog=_epilog(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("targets", nargs="*", metavar="TARGET", help="targets of one problem; - reads them")
    parser.add_argument(
        "-f", "--file", metavar="PATH", help="read targets from PATH (may be .gz), one a line; - is stdin"
    )
    parser.add_argument(
        "--fasta", action="store_true", help="the input is FASTA: one target and one problem per record"
    )
    grouping = parser.add_mutually_exclusive_group()
    grouping.add_argument("--each", action="store_true", help="make every target its own problem")
    grouping.add_argument(
        "--together", action="store_true", help="make all targets one problem (the default but for FASTA)"
    )
    parser.add_argument(
        "--format",
        choices=FORMATS,
        default="text",
        help="output format (default: text); dot draws each pathway",
    )
    parser.add_argument("--plan", action="store_true", help="show each pathway's joins, step by step")
    parser.add_argument(
        "--pathways",
        type=_pathways,
        default="all",
        metavar="N|all",
        help="list every best pathway (all, the default) or at most N; 1 runs the index-first engine, "
        "which reaches far longer inputs",
    )
    parser.add_argument(
        "--targets",
        dest="echo",
        choices=TARGET_ECHOES,
        default="full",
        help=f"echo the targets whole, their first {SHORT} characters and length, or not at all "
        "(default: full)",
    )
    parser.add_argument("-o", "--output", metavar="FILE", help="write the results to FILE, not stdout")
    parser.add_argument("--seed", type=_whole, help="seed of the random order, for a reproducible run")
    parser.add_argument("--timeout", type=_seconds, help="seconds per problem; then report the best so far")
    parser.add_argument(
        "--memory",
        type=_bytes,
        metavar="SIZE",
        help="memory cap of the searches, such as 2G, 512M or 800K, split evenly across the jobs "
        "(default: 1G per problem)",
    )
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-j", "--jobs", type=_positive, help="worker processes (default: every core)")
    where.add_argument("--scheduler", metavar="ADDRESS", help="run the problems on this Dask scheduler")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar on standard error")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    return parser


class Entry(NamedTuple):
    """One problem to solve: its targets, and the FASTA record's name when it is one record."""

    targets: list[str]
    id: str | None = None


def _lines(text: str) -> Iterator[str]:
    return (line for line in text.splitlines() if line.strip())


def read_targets(text: str, fasta: bool) -> list[Entry]:
    """One entry per line, or per FASTA record, skipping blank and whitespace-only lines.

    >>> read_targets(">one x\\nAC\\nGT\\n\\n>two\\nTT\\n>three\\n", fasta=True)
    [Entry(targets=['ACGT'], id='one x'), Entry(targets=['TT'], id='two'), Entry(targets=[''], id='three')]
    """
    if not fasta:
        return [Entry([line]) for line in _lines(text)]
    entries: list[Entry] = []
    for line in _lines(text):
        if line.startswith(">"):
            entries.append(Entry([""], line[1:].strip()))
        elif line.startswith(";"):
            continue
        elif not entries:
            raise UsageError("FASTA input must start with a '>' header line")
        else:
            entries[-1].targets[0] += "".join(line.split())
    return entries


def _decode(data: bytes, name: str) -> str:
    if data[:2] == b"\x1f\x8b":
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError, zlib.error) as exc:
            raise UsageError(f"cannot read {name}: broken gzip data ({exc})") from None
    try:
        # utf-8-sig drops a byte-order mark that some editors put first.
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as exc:
        raise UsageError(f"cannot read {name}: not UTF-8 ({exc.reason} at byte {exc.start})") from None


def gather(args: argparse.Namespace) -> list[Entry]:
    """The problems the arguments ask for."""
    path = args.file
    if args.targets == ["-"]:
        if path is not None:
            raise UsageError("give targets or --file, not both")
        path = "-"
    elif "-" in args.targets:
        raise UsageError("- reads the targets from standard input and cannot be mixed with other targets")
    if path is None:
        if args.fasta:
            raise UsageError("--fasta needs --file PATH or -")
        entries = [Entry([t]) for t in args.targets]
        if not entries:
            raise UsageError("no targets: give them as arguments, or use --file PATH or -")
    elif args.targets and args.targets != ["-"]:
        raise UsageError("give targets or --file, not both")
    else:
        name = "standard input" if path == "-" else path
        try:
            if path == "-":
                data = sys.stdin.buffer.read()
            else:
                with open(path, "rb") as stream:
                    data = stream.read()
        except OSError as exc:
            raise UsageError(f"cannot read {path}: {exc.strerror or exc}") from None
        entries = read_targets(_decode(data, name), args.fasta)
        if not entries:
            raise UsageError(f"no targets in {name}")
    if args.each or (args.fasta and not args.together):
        return entries
    return [Entry([t for e in entries for t in e.targets])]


def solve(entries: list[Entry], **options: Any) -> Generator[Outcome, None, None]:
    """Outcomes in entry order; an empty FASTA record is a failure, not a problem to send out."""
    empty = [e.id is not None and e.targets == [""] for e in entries]
    outcomes = assemble_many([e.targets for e, skip in zip(entries, empty) if not skip], **options)
    try:
        for position, (entry, skip) in enumerate(zip(entries, empty)):
            if skip:
                yield Failure(position, (), "ValueError", f"FASTA record {entry.id!r} has no sequence")
            else:
                outcome = next(outcomes)
                yield (
                    dataclasses.replace(outcome, position=position)
                    if isinstance(outcome, Failure)
                    else outcome
                )
    finally:
        close = getattr(outcomes, "close", None)
        if close is not None:
            close()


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
    1. A + B -> AB  (reused: 2 uses)
    2. AB + AB -> ABAB
    """
    served = uses(pathway.plan, targets)
    for k, join in enumerate(pathway.plan, 1):
        line = f"{k}. {show(join.left)} + {show(join.right)} -> {show(join.product)}"
        yield line + (f"  (reused: {served[join.product]} uses)" if served[join.product] > 1 else "")


def shown_pathways(outcome: Outcome, limit: int | None) -> tuple[Pathway[Any], ...]:
    return () if isinstance(outcome, Failure) else outcome.pathways[:limit]


def dot_text(problem: int, outcome: Outcome, limit: int | None) -> str:
    """One DOT graph per pathway shown; a comment for a problem without any."""
    if isinstance(outcome, Failure):
        return f"// problem {problem} failed: {outcome.error}\n"
    if not outcome.pathways:
        return f"// problem {problem}: no reuse, each target is built from its characters\n"
    graphs = []
    for k, pathway in enumerate(shown_pathways(outcome, limit), 1):
        dot = pathway.to_dot()
        graphs.append(dot.replace("digraph pathway {", f"digraph problem{problem}_pathway{k} {{", 1))
    return "".join(graphs)


def record(
    position: int, outcome: Outcome, entry: Entry, echo: str, limit: int | None = None
) -> dict[str, Any]:
    """Every field of one outcome as plain JSON values; absent ones are None."""
    head = {
        "position": position,
        "problem": position + 1,
        "id": entry.id,
        "targets": echoed(outcome.targets, echo),
    }
    if isinstance(outcome, Failure):
        return {
            **head,
            **dict.fromkeys(
                (
                    "index",
                    "upper_bound",
                    "lower_bound",
                    "optimal",
                    "stopped",
                    "engine",
                    "bound",
                    "elapsed",
                    "pathways",
                    "stats",
                )
            ),
            "error": f"{outcome.error}: {outcome.message}",
        }
    return {
        **head,
        "index": outcome.index,
        "upper_bound": outcome.upper_bound,
        "lower_bound": outcome.lower_bound,
        "optimal": outcome.optimal,
        "stopped": outcome.stopped,
        "engine": outcome.engine,
        "bound": outcome.bound,
        "elapsed": round(outcome.elapsed, 6),
        "pathways": [
            {
                "index": p.index,
                "reused": [{"substring": s, "count": n} for s, n in p.reused],
                "plan": [{"left": j.left, "right": j.right, "product": j.product} for j in p.plan],
            }
            for p in shown_pathways(outcome, limit)
        ],
        "stats": {name: getattr(outcome.stats, name) for name in STAT_FIELDS},
        "error": None,
    }


def text_lines(
    problem: int, outcome: Outcome, entry: Entry, echo: str, plan: bool = False, limit: int | None = None
) -> Iterator[str]:
    name = "" if entry.id is None else f" ({show(entry.id)})"
    targets = echoed(outcome.targets, echo, quote=True)
    yield f"problem {problem}{name}" + ("" if targets is None else ": " + " ".join(targets))
    if isinstance(outcome, Failure):
        yield f"  error: {outcome.error}: {outcome.message}"
        return
    if outcome.optimal:
        yield f"  assembly index {outcome.index}, optimal (upper bound {outcome.upper_bound})"
    else:
        cause = "memory cap" if outcome.stopped == "memory" else "timeout"
        yield (
            f"  assembly index at most {outcome.index} and at least {outcome.lower_bound}: stopped by the "
            f"{cause} (upper bound {outcome.upper_bound})"
        )
    if not outcome.pathways:
        yield "  no reuse " + ("possible" if outcome.optimal else "found")
    for k, pathway in enumerate(shown_pathways(outcome, limit), 1):
        reused = ", ".join(f"{show(s)} x{n}" for s, n in pathway.reused)
        yield f"  pathway {k}: {reused}"
        if plan:
            yield from (f"    {line}" for line in plan_lines(pathway, outcome.targets))


def _beside_bar(out: IO[str]) -> contextlib.AbstractContextManager[Any]:
    """Makes the progress bar, if one is drawn, step aside while a record is written."""
    # The bar's library is loaded by the batch that draws one; without a bar it need not load.
    tqdm = sys.modules.get("tqdm")
    return tqdm.tqdm.external_write_mode(file=out) if tqdm is not None else contextlib.nullcontext()


def _csv_cell(value: Any) -> Any:
    return json.dumps(value, ensure_ascii=False) if isinstance(value, (bool, list)) else value


def _rows(fields: dict[str, Any], fmt: str) -> Iterator[dict[str, Any]]:
    """The csv rows of one record: one, or for csv-long one per reused substring."""
    stats = fields.pop("stats") or {}
    if fmt == "csv":
        yield {key: _csv_cell(value) for key, value in {**fields, **stats}.items()}
        return
    pathways = fields.pop("pathways") or []
    base = {key: _csv_cell(value) for key, value in fields.items() if key != "targets"}
    pieces = [(k, r) for k, p in enumerate(pathways, 1) for r in p["reused"]]
    if not pieces:
        yield base
    for k, reused in pieces:
        yield {**base, "pathway": k, "substring": reused["substring"], "count": reused["count"]}


def write(outcomes: Iterator[Outcome], entries: list[Entry], args: argparse.Namespace, out: IO[str]) -> bool:
    """Print each outcome as it comes; True when none failed."""
    fmt = args.format
    ok = True
    writer = None
    if fmt.startswith("csv"):
        names = [name for name, _, _ in (FIELDS if fmt == "csv" else LONG_FIELDS)]
        writer = csv.DictWriter(out, names, lineterminator="\n")
        writer.writeheader()
    for position, outcome in enumerate(outcomes):
        problem = position + 1
        entry = entries[position]
        if isinstance(outcome, Failure):
            ok = False
            print(f"motifloom: problem {problem} failed: {outcome.error}: {outcome.message}", file=sys.stderr)
        if fmt == "text":
            lines = text_lines(problem, outcome, entry, args.echo, args.plan, _limit(args))
            chunk = ("\n" if problem > 1 else "") + "".join(line + "\n" for line in lines)
        elif fmt == "dot":
            chunk = dot_text(problem, outcome, _limit(args))
        else:
            fields = record(position, outcome, entry, args.echo, _limit(args))
            if fmt == "json":
                chunk = json.dumps(fields, ensure_ascii=False) + "\n"
            else:
                assert writer is not None
                with _beside_bar(out):
                    writer.writerows(_rows(fields, fmt))
                    out.flush()
                continue
        with _beside_bar(out):
            out.write(chunk)
            out.flush()
    return ok


def _dask_executor(address: str) -> tuple[Executor, Any]:
    try:
        from distributed import Client
    except ImportError:
        raise UsageError("--scheduler needs Dask: pip install 'motifloom[dask]'") from None
    try:
        client = Client(address, timeout="10s")  # type: ignore[no-untyped-call]
    except (OSError, TimeoutError, ValueError) as exc:
        raise UsageError(f"cannot reach the Dask scheduler at {address}: {exc}") from None
    return client.get_executor(), client  # type: ignore[no-untyped-call]


def run(argv: Sequence[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    entries = gather(args)
    out: IO[str] = sys.stdout
    if args.output is not None:
        try:
            out = open(args.output, "w", encoding="utf-8", newline="")
        except OSError as exc:
            raise UsageError(f"cannot write {args.output}: {exc.strerror or exc}") from None
    executor: Executor | None = None
    client = None
    try:
        if args.scheduler is not None:
            executor, client = _dask_executor(args.scheduler)
        outcomes = solve(
            entries,
            jobs=None if executor is not None else (args.jobs or (1 if len(entries) == 1 else None)),
            executor=executor,
            seed=args.seed,
            timeout=args.timeout,
            pathways=args.pathways,
            progress=not args.no_progress and sys.stderr.isatty(),
            memory=args.memory,
        )
        try:
            return 0 if write(outcomes, entries, args, out) else 1
        finally:
            outcomes.close()
    finally:
        if out is not sys.stdout:
            out.close()
        if client is not None:
            client.close()


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line and return its exit status; errors are one line on standard error."""
    try:
        return run(argv)
    except UsageError as exc:
        print(f"motifloom: error: {exc}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("motifloom: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader went away (``| head``) having read all it wanted: not a failure. Point stdout
        # at nothing so the interpreter's last flush is quiet too.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except Exception as exc:
        print(f"motifloom: error: {type(exc).__name__}: {exc}", file=sys.stderr)
        return 1
