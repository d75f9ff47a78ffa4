"""The command line: ``motifloom TARGET...`` or ``python -m motifloom TARGET...``.

Exit status: 0 when every problem was solved, 1 when some problem failed (its record says why),
2 for a bad option or input, 130 when interrupted.
"""

from __future__ import annotations

import argparse
import csv
import dataclasses
import json
import os
import sys
from collections.abc import Iterator, Sequence
from concurrent.futures import Executor
from typing import IO, Any, NoReturn

from . import __version__
from ._api import RunStats
from ._batch import Failure, Outcome, assemble_many

FORMATS = ("text", "json", "csv")
STAT_FIELDS = tuple(f.name for f in dataclasses.fields(RunStats))
RESULT_FIELDS = (
    "problem",
    "targets",
    "index",
    "upper_bound",
    "lower_bound",
    "optimal",
    "stopped",
    "pathways",
)
CSV_FIELDS = (*RESULT_FIELDS, *STAT_FIELDS, "error")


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


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="motifloom",
        description="Find the assembly index of strings: the fewest joins that build them from single "
        "characters when any piece built once may be reused.",
        epilog="Exit status: 0 all solved, 1 some problem failed, 2 bad option or input, 130 interrupted.",
    )
    parser.add_argument("targets", nargs="*", metavar="TARGET", help="targets of one problem; - reads them")
    parser.add_argument("-f", "--file", metavar="PATH", help="read targets from PATH, one a line; - is stdin")
    parser.add_argument("--fasta", action="store_true", help="the input is FASTA: one target per record")
    parser.add_argument("--each", action="store_true", help="make every target its own problem")
    parser.add_argument("--format", choices=FORMATS, default="text", help="output format (default: text)")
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


def read_targets(stream: IO[str], fasta: bool) -> list[str]:
    """Targets from lines of text, or from FASTA records, skipping blank lines.

    >>> import io
    >>> read_targets(io.StringIO(">one\\nAC\\nGT\\n\\n>two\\nTT\\n"), fasta=True)
    ['ACGT', 'TT']
    """
    if not fasta:
        return [line for line in stream.read().splitlines() if line]
    targets: list[str] = []
    record: list[str] | None = None
    for line in stream.read().splitlines():
        if line.startswith(">"):
            if record is not None:
                targets.append("".join(record))
            record = []
        elif line.startswith(";") or not line.strip():
            continue
        elif record is None:
            raise UsageError("FASTA input must start with a '>' header line")
        else:
            record.append("".join(line.split()))
    if record is not None:
        targets.append("".join(record))
    return [t for t in targets if t]


def gather(args: argparse.Namespace) -> list[list[str]]:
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
        targets: list[str] = list(args.targets)
        if not targets:
            raise UsageError("no targets: give them as arguments, or use --file PATH or -")
    elif args.targets and args.targets != ["-"]:
        raise UsageError("give targets or --file, not both")
    elif path == "-":
        targets = read_targets(sys.stdin, args.fasta)
    else:
        try:
            with open(path, encoding="utf-8") as stream:
                targets = read_targets(stream, args.fasta)
        except OSError as exc:
            raise UsageError(f"cannot read {path}: {exc.strerror or exc}") from None
        except UnicodeDecodeError as exc:
            raise UsageError(f"cannot read {path}: not UTF-8 ({exc.reason} at byte {exc.start})") from None
    if not targets:
        raise UsageError(f"no targets in {'standard input' if path == '-' else path}")
    return [[t] for t in targets] if args.each else [targets]


def record(problem: int, outcome: Outcome) -> dict[str, Any]:
    """Every field of one outcome as plain JSON values; absent ones are None."""
    if isinstance(outcome, Failure):
        return {
            "problem": problem,
            "targets": list(outcome.targets),
            **dict.fromkeys(
                ("index", "upper_bound", "lower_bound", "optimal", "stopped", "pathways", "stats")
            ),
            "error": f"{outcome.error}: {outcome.message}",
        }
    return {
        "problem": problem,
        "targets": list(outcome.targets),
        "index": outcome.index,
        "upper_bound": outcome.upper_bound,
        "lower_bound": outcome.lower_bound,
        "optimal": outcome.optimal,
        "stopped": outcome.stopped,
        "pathways": [
            {"index": p.index, "reused": [{"substring": s, "count": n} for s, n in p.reused]}
            for p in outcome.pathways
        ],
        "stats": {name: getattr(outcome.stats, name) for name in STAT_FIELDS},
        "error": None,
    }


def text_lines(problem: int, outcome: Outcome) -> Iterator[str]:
    yield f"problem {problem}: {' '.join(outcome.targets)}"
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
    for k, pathway in enumerate(outcome.pathways, 1):
        reused = ", ".join(f"{s} x{n}" for s, n in pathway.reused)
        yield f"  pathway {k}: {reused}"


def write(outcomes: Iterator[Outcome], fmt: str, out: IO[str]) -> bool:
    """Print each outcome as it comes; True when none failed."""
    ok = True
    writer = None
    if fmt == "csv":
        writer = csv.DictWriter(out, CSV_FIELDS, lineterminator="\n")
        writer.writeheader()
    for problem, outcome in enumerate(outcomes, 1):
        if isinstance(outcome, Failure):
            ok = False
            print(f"motifloom: problem {problem} failed: {outcome.error}: {outcome.message}", file=sys.stderr)
        if fmt == "text":
            if problem > 1:
                out.write("\n")
            out.write("".join(line + "\n" for line in text_lines(problem, outcome)))
        elif fmt == "json":
            out.write(json.dumps(record(problem, outcome), ensure_ascii=False) + "\n")
        else:
            fields = record(problem, outcome)
            stats = fields.pop("stats") or {}
            fields["targets"] = json.dumps(fields["targets"], ensure_ascii=False)
            if fields["optimal"] is not None:
                fields["optimal"] = json.dumps(fields["optimal"])
            if fields["pathways"] is not None:
                fields["pathways"] = json.dumps(fields["pathways"], ensure_ascii=False)
            assert writer is not None
            writer.writerow({**fields, **stats})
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
    problems = gather(args)
    executor: Executor | None = None
    client = None
    if args.scheduler is not None:
        executor, client = _dask_executor(args.scheduler)
    try:
        outcomes = assemble_many(
            problems,
            jobs=None if executor is not None else (args.jobs or (1 if len(problems) == 1 else None)),
            executor=executor,
            seed=args.seed,
            timeout=args.timeout,
            progress=len(problems) > 1 and not args.no_progress and sys.stderr.isatty(),
            memory=args.memory,
        )
        return 0 if write(outcomes, args.format, sys.stdout) else 1
    finally:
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
        # The reader went away (``| head``); point stdout at nothing so the final flush is quiet.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except Exception as exc:
        print(f"motifloom: error: {type(exc).__name__}: {exc}", file=sys.stderr)
        return 1
