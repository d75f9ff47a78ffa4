"""The command line's options: its parser, the readers of its values, and the limits they set."""

from __future__ import annotations

import argparse
import math
from typing import NoReturn

from . import __version__
from ._compare import ALPHA
from ._errors import UsageError
from ._fields import FIELDS, LONG_FIELDS
from ._plot import VIEWS
from ._qvalues import fewest_shuffles
from ._shuffle import SHUFFLES
from ._writers import SHORT, WRITERS

__all__ = [
    "DEFAULT_EFFORT",
    "DEFAULT_TIMEOUT",
    "NO_LIMIT",
    "build_parser",
    "control_notices",
    "default_timeout_of",
    "limit_of",
    "settle_controls",
    "timeout_of",
]

TARGET_ECHOES = ("full", "short", "none")


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


def _whole(text: str) -> int:
    value = int(text)
    if not 0 <= value < 2**64:
        raise argparse.ArgumentTypeError(f"seed must be a whole number from 0 to 2**64 - 1, not {text!r}")
    return value


_whole.__name__ = "seed"


#: Seconds each problem of the command line may take unless --timeout says otherwise.
DEFAULT_TIMEOUT = 10.0
NO_LIMIT = -1.0  # --timeout none
#: The budget of work of each run with --controls and no limit given: about the default time,
#: but the same work for a problem and its shuffles on any machine and under any load.
DEFAULT_EFFORT = DEFAULT_TIMEOUT


def _number(text: str) -> float:
    """The number a text says, NaN when it says none, so that a check of >= 0 refuses both."""
    try:
        return float(text)
    except ValueError:
        return math.nan


def _seconds(text: str) -> float:
    if text.strip().lower() == "none":
        return NO_LIMIT
    value = _number(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"timeout must be a number of seconds >= 0 or none, not {text!r}")
    return value


_seconds.__name__ = "number of seconds"


def timeout_of(args: argparse.Namespace) -> float | None:
    return None if args.timeout == NO_LIMIT else args.timeout


def _units(text: str) -> float:
    value = _number(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"effort must be a number of units >= 0, not {text!r}")
    return value


_units.__name__ = "number of units"


def _count(text: str) -> int:
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"controls must be a whole number >= 0, not {text!r}")
    return value


_count.__name__ = "number of shuffles"


def _level(text: str) -> float:
    value = _number(text)
    if not 0 < value < 1:
        raise argparse.ArgumentTypeError(
            f"alpha must be a number between 0 and 1 (both excluded), not {text!r}"
        )
    return value


_level.__name__ = "level"


def settle_controls(args: argparse.Namespace) -> None:
    """Refuses the rank test's options without controls; gives controls without a limit the
    default budget of work, so that a problem and its shuffles do the same work."""
    if not args.controls:
        asked = {
            "--alpha": args.alpha,
            "--fdr": args.fdr,
            "--plot-view difference": args.plot_view == "difference",
        }
        given = [name for name, value in asked.items() if value]
        if given:
            verb = "judges" if len(given) == 1 else "judge"
            raise UsageError(f"{' and '.join(given)} {verb} the controls: give --controls N too")
    args.alpha = ALPHA if args.alpha is None else args.alpha
    if args.controls and args.timeout is None and args.effort is None:
        args.effort = DEFAULT_EFFORT


def control_notices(args: argparse.Namespace) -> list[str]:
    """What the batch says once of its rank test: too few shuffles for a verdict, and runs limited
    by time, whose work depends on the load."""
    notices = []
    fewest = fewest_shuffles(args.alpha)
    if 0 < args.controls < fewest:
        notices.append(
            f"with {args.controls} shuffles the smallest p-value is 1/{args.controls + 1}: no rank test"
            f" verdict at alpha {args.alpha:g} is possible below {fewest} shuffles"
        )
    if args.controls and args.effort is None and args.timeout not in (None, NO_LIMIT):
        notices.append(
            "--timeout limits each run by time, so the rank test depends on the machine's load;"
            " --effort gives a problem and its shuffles the same work"
        )
    return notices


def default_timeout_of(args: argparse.Namespace) -> float | None:
    """The limit's seconds when the user gave none, for the words of a run it stopped."""
    return DEFAULT_TIMEOUT if args.timeout_is_default else None


def _positive(text: str, what: str = "jobs") -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{what} must be a whole number >= 1, not {text!r}")
    return value


_positive.__name__ = "job count"

_UNITS = {"": 1, "K": 2**10, "M": 2**20, "G": 2**30}


def _bytes(text: str) -> int:
    """A size in bytes, with an optional K, M or G (powers of 1024).

    >>> _bytes("2G"), _bytes("512m"), _bytes("1.5K"), _bytes("100000")
    (2147483648, 536870912, 1536, 100000)
    """
    number, unit = text.strip(), ""
    if number[-1:].upper() in _UNITS:
        number, unit = number[:-1], number[-1:].upper()
    value = int(float(number) * _UNITS[unit])
    if not 0 < value < 2**64:
        raise argparse.ArgumentTypeError(f"memory must be from 1 byte to 16E (2**64 - 1), not {text!r}")
    return value


_bytes.__name__ = "size in bytes"


def _pathways(text: str) -> int | str:
    if text == "all":
        return text
    try:
        return _positive(text, "pathways")
    except (ValueError, argparse.ArgumentTypeError):
        raise argparse.ArgumentTypeError(
            f"pathways must be a whole number >= 1 or all, not {text!r}"
        ) from None


_pathways.__name__ = "pathways"


def limit_of(args: argparse.Namespace) -> int | None:
    return None if args.pathways == "all" else int(args.pathways)


def _epilog() -> str:
    width = max(len(f.name) for f in FIELDS)
    rows = "\n".join(f"  {f.name:<{width}}  {f.plain}" for f in FIELDS)
    long = ", ".join(f.name for f in LONG_FIELDS)
    return (
        "Input: arguments and the lines of a file are one problem unless --each is given; blank and\n"
        "whitespace-only lines are skipped. A FASTA file (first line '>') or FASTQ file ('@' records)\n"
        "is told by its content and makes one problem per record (--together makes them one); its\n"
        "letters are read in upper case (--keep-case keeps them). Files may be gzipped.\n\n"
        f"Fields of json and csv records:\n{rows}\n\n"
        f"csv-long has one row per reused substring of each pathway, with the fields\n  {long}\n\n"
        "Exit status: 0 all solved, 1 some problem failed or was not run (a lost Dask scheduler),\n"
        "2 bad option or input, 130 interrupted (Ctrl-C: the running problems are reported as\n"
        "stopped, the others as not run; a second Ctrl-C ends at once)."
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
        "--fasta",
        action="store_true",
        help="the input is FASTA, whatever its first line: one target and one problem per record "
        "(FASTA and FASTQ are told by their content without it)",
    )
    parser.add_argument(
        "--keep-case",
        action="store_true",
        help="keep the letters of a sequence file as written; by default they are read in upper "
        "case, so that soft-masked (lower-case) repeats are the same letters",
    )
    grouping = parser.add_mutually_exclusive_group()
    grouping.add_argument("--each", action="store_true", help="make every target its own problem")
    grouping.add_argument(
        "--together", action="store_true", help="make all targets one problem (the default but for FASTA)"
    )
    parser.add_argument(
        "--format",
        choices=tuple(WRITERS),
        default="text",
        help="output format (default: text); dot draws each pathway",
    )
    parser.add_argument("--plan", action="store_true", help="show each pathway's joins, step by step")
    parser.add_argument(
        "--pathways",
        type=_pathways,
        default=1,
        metavar="N|all",
        help="list one best pathway (1, the default: the index-first engine, which reaches long "
        "inputs), at most N, or every one (all: an exhaustive search from the engine's index)",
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
    parser.add_argument(
        "--timeout",
        type=_seconds,
        metavar="SECONDS|none",
        help=f"seconds per problem, then report the best pathway and the proven bound so far "
        f"(default: {DEFAULT_TIMEOUT:g}; none: no limit)",
    )
    parser.add_argument(
        "--effort",
        type=_units,
        metavar="UNITS",
        help="a budget of work for each problem, in units of about a second: with --seed the same "
        "input gives the same output on any machine, which a time limit cannot; alone it lifts the "
        "default time limit, with --timeout the first to run out stops the problem",
    )
    parser.add_argument(
        "--controls",
        type=_count,
        default=0,
        metavar="N",
        help="also run N shuffles of each problem's targets, each target shuffled on its own and run "
        "as the problem is, and compare the index with theirs (the control_ fields); without "
        f"--timeout or --effort each run gets a budget of work of {DEFAULT_EFFORT:g} units. json and "
        "csv are written when the batch ends, with the q-values of the whole batch",
    )
    parser.add_argument(
        "--shuffle",
        choices=SHUFFLES,
        default=SHUFFLES[0],
        help="what the shuffles keep: the counts of letters, or of adjacent pairs too (default: "
        f"{SHUFFLES[0]})",
    )
    parser.add_argument(
        "--alpha",
        type=_level,
        metavar="LEVEL",
        help=f"the level of the rank test of the controls (control_test; default: {ALPHA:g}): of the "
        "index found with this budget, not of the true index",
    )
    parser.add_argument(
        "--fdr",
        action="store_true",
        help="take the rank test's verdicts from the batch's q-values (Benjamini-Hochberg), which "
        "controls the false discoveries over many problems, not from each problem's p-values",
    )
    parser.add_argument(
        "--plot",
        metavar="FILE",
        help="draw the batch's index against length to FILE (.png, .svg or .pdf), bounded indexes "
        "as intervals and controls as a band; needs matplotlib",
    )
    parser.add_argument(
        "--plot-view",
        choices=VIEWS,
        default=VIEWS[0],
        help="what --plot draws: the index against length (the default), or each problem's index "
        "less its controls' mean, marked by its rank test's verdict",
    )
    parser.add_argument(
        "--memory",
        type=_bytes,
        metavar="SIZE",
        help="memory cap of each problem, such as 2G, 512M or 800K; N jobs hold up to N times it "
        "(default: 1G)",
    )
    where = parser.add_mutually_exclusive_group()
    where.add_argument("-j", "--jobs", type=_positive, help="worker processes (default: every core)")
    where.add_argument("--scheduler", metavar="ADDRESS", help="run the problems on this Dask scheduler")
    parser.add_argument("--no-progress", action="store_true", help="no progress bar on standard error")
    parser.add_argument(
        "--assembly",
        action="store_true",
        help="the ensemble's Assembly of the input's objects: repeated lines or records are copies, "
        "and a line TEXT<tab>N (or a FASTA header with count=N) gives N copies",
    )
    parser.add_argument("-V", "--version", action="version", version=f"%(prog)s {__version__}")
    return parser
