"""The command line: ``motifloom TARGET...`` or ``python -m motifloom TARGET...``.

Exit status: 0 when every problem was solved, 1 when some problem failed or was not run (its
record says why), 2 for a bad option or input, 128 + the signal's number when a stop signal
ended it (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP).
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import json
import math
import os
import re
import signal
import sys
from collections import Counter
from collections.abc import Iterable, Iterator, Sequence
from concurrent.futures import Executor
from itertools import chain, islice
from typing import IO, Any

from ._answers import check_command
from ._ensemble import Ensemble, ensemble_of
from ._errors import UsageError
from ._fields import CSV_DTYPES, FIELDS, LONG_FIELDS
from ._options import (
    DEFAULT_TIMEOUT,
    NO_LIMIT,
    build_parser,
    control_notices,
    default_timeout_of,
    limit_of,
    settle_controls,
    timeout_of,
)
from ._outcomes import Failure, Outcome, interrupted, not_run
from ._plot import FORMATS, INSTALL, PlotPoint, point_of
from ._qvalues import TestedWriter
from ._readers import Entry, gather
from ._runners import INTERRUPTED, NOT_RUN
from ._solve import dask_executor, solve
from ._words import plural
from ._writers import WRITERS, echoed, show

__all__ = [
    "CSV_DTYPES",
    "DEFAULT_TIMEOUT",
    "FIELDS",
    "LONG_FIELDS",
    "Entry",
    "UsageError",
    "build_parser",
    "main",
    "run",
]


def _jobs(args: argparse.Namespace, entries: Iterable[Entry]) -> tuple[int | None, Iterable[Entry]]:
    """The worker processes to ask for, and the entries (a file's second record may have been read)."""
    if args.jobs is not None:
        return args.jobs, entries
    # One problem runs on this process, its engine's two sides on threads of their own.
    if isinstance(entries, list):
        return (1 if len(entries) == 1 else None), entries
    head = list(islice(entries, 2))
    return (1 if len(head) == 1 else None), chain(head, entries)


_COUNT = re.compile(r"(?:^|\s)count=(\d+)(?:\s|$)")


def _objects(entries: Iterable[Entry]) -> tuple[Counter[str], dict[str, list[str]]]:
    """The copies of each object, and the ids of the records that hold it: a repeat is a copy; a
    line ``TEXT<tab>N`` or a record whose header holds ``count=N`` gives N.

    >>> copies, ids = _objects([Entry(["AB", "AB\\t3", "CD"]), Entry(["AB"], "x", "count=2")])
    >>> sorted(copies.items()), ids
    ([('AB', 6), ('CD', 1)], {'AB': ['x']})
    """
    copies: Counter[str] = Counter()
    ids: dict[str, list[str]] = {}
    for entry in entries:
        for target in entry.targets:
            text, n = target, 1
            if entry.id is not None:
                found = _COUNT.search(f"{entry.id} {entry.description or ''}")
                n = int(found.group(1)) if found else 1
                ids.setdefault(text, []).append(entry.id)
            elif "\t" in target and target.rpartition("\t")[2].strip().isdigit():
                text, _, count = target.rpartition("\t")
                n = int(count)
            if n < 1:
                raise UsageError(f"a copy count must be 1 or more: {target!r}")
            if text:
                copies[text] += n
    if not copies:
        raise UsageError("no objects")
    return copies, ids


def _finite(value: float) -> float | None:
    return value if math.isfinite(value) else None


def _write_assembly(out: IO[str], ensemble: Ensemble, fmt: str, echo: str) -> None:
    if fmt == "json":
        shown = [
            {
                "object": (echoed([o.text], echo) or [""])[0] if echo != "none" else None,
                "ids": list(o.ids),
                "copies": o.copies,
                "index": o.index,
                "lower_bound": o.lower_bound,
                "optimal": o.optimal,
            }
            for o in ensemble.objects
        ]
        record = {
            "assembly_low": _finite(ensemble.low),
            "assembly_high": _finite(ensemble.high),
            "log_assembly_low": _finite(ensemble.log_low),
            "log_assembly_high": _finite(ensemble.log_high),
            "copies": ensemble.total,
            "objects": shown,
        }
        out.write(json.dumps(record, ensure_ascii=False) + "\n")
        return
    distinct = plural(len(ensemble.objects), "distinct object")
    lines = [f"ensemble: {plural(ensemble.total, 'copy', 'copies')} of {distinct}"]
    for k, o in enumerate(ensemble.objects, 1):
        name = " ".join(echoed([o.text], echo, quote=True) or [f"object {k}"])
        if o.ids:
            name = ", ".join(show(i) for i in o.ids[:3]) + (" ..." if len(o.ids) > 3 else "") + f": {name}"
        if o.index is None:
            lines.append(f"  {name} x{o.copies}: not solved, one copy adds nothing to A")
            continue
        index = f"{o.index}, optimal" if o.optimal else f"at most {o.index} and at least {o.lower_bound}"
        lines.append(f"  {name} x{o.copies}: assembly index {index}")
    if ensemble.exact:
        lines.append(f"  Assembly A = {ensemble.low:.6g} (ln A = {ensemble.log_low:.6g})")
    else:
        lines.append(
            f"  Assembly A from {ensemble.low:.6g} to {ensemble.high:.6g} (ln A from {ensemble.log_low:.6g} "
            f"to {ensemble.log_high:.6g}): some indexes are only bounded"
        )
    out.write("".join(line + "\n" for line in lines))


def _problems_in(args: argparse.Namespace) -> int | None:
    """How many problems a file batch holds, read once more to count them, so that its progress
    bar shows a total and the time left; None for standard input, which cannot be read twice."""
    if not args.file or "-" in args.file or args.targets == ["-"]:
        return None
    return sum(not (e.id is not None and e.targets == [""]) for e in gather(args))


class _Notices:
    """What the batch warns of, each one line on standard error, beside the progress bar."""

    def __call__(self, message: str) -> None:
        tqdm = sys.modules.get("tqdm")
        if tqdm is not None:
            tqdm.tqdm.write(f"motifloom: warning: {message}", file=sys.stderr)
        else:
            print(f"motifloom: warning: {message}", file=sys.stderr)


def _check_plot(args: argparse.Namespace) -> None:
    """Refuses a figure that could not be written before the batch runs, not after."""
    if args.plot is None:
        return
    if os.path.splitext(args.plot)[1].lower() not in FORMATS:
        raise UsageError(f"--plot writes {', '.join(FORMATS)} files, not {args.plot!r}")
    folder = os.path.dirname(args.plot) or "."
    if not os.path.isdir(folder):
        raise UsageError(f"cannot write {args.plot}: no folder {folder}")
    import importlib.util

    if importlib.util.find_spec("matplotlib") is None:
        raise UsageError(INSTALL.replace("motifloom.plot", "--plot"))


def _write_plot(path: str, points: list[PlotPoint], title: str | None, view: str = "index") -> None:
    from ._plot import plot

    try:
        plot(points, title=title, view=view).savefig(path)
    except OSError as exc:
        raise UsageError(f"cannot write {path}: {exc.strerror or exc}") from None


def _not_run(problems: int, shuffled: int) -> str:
    """What did not run: whole problems, and problems whose shuffles did not all run."""
    parts = [f"{plural(problems, 'problem')} not run"] if problems else []
    if shuffled:
        parts.append(f"the shuffles of {plural(shuffled, 'problem')} not all run")
    return ", ".join(parts)


def _parsed(argv: Sequence[str] | None) -> argparse.Namespace:
    args = build_parser().parse_args(argv)
    if args.check is None:
        settle_controls(args)
    # A budget of work bounds the run by itself, the same on any machine; a default time limit
    # would make the answer depend on the machine again.
    args.timeout_is_default = args.timeout is None and args.effort is None
    if args.timeout is None:
        args.timeout = DEFAULT_TIMEOUT if args.effort is None else NO_LIMIT
    return args


def _run_assembly(args: argparse.Namespace) -> int:
    if args.format not in ("text", "json"):
        raise UsageError("--assembly writes text or json")
    if args.scheduler is not None:
        raise UsageError("--assembly runs on this machine: give --jobs, not --scheduler")
    if args.controls or args.plot is not None:
        raise UsageError("--assembly takes neither --controls nor --plot")
    copies, ids = _objects(gather(args))
    ensemble = ensemble_of(
        copies,
        ids,
        timeout=timeout_of(args),
        memory=args.memory,
        jobs=args.jobs,
        effort=args.effort,
        seed=args.seed,
    )
    if args.output is None:
        _write_assembly(sys.stdout, ensemble, args.format, args.echo)
    else:
        with open(args.output, "w", encoding="utf-8", newline="") as written:
            _write_assembly(written, ensemble, args.format, args.echo)
    return 0


def _check_batch(args: argparse.Namespace) -> None:
    """Refuses what the batch could not write, before it runs."""
    if args.controls and args.format in ("csv-long", "dot") and args.plot is None:
        raise UsageError(f"--format {args.format} has no place for --controls: give text, json or csv")
    _check_plot(args)


@contextlib.contextmanager
def _output(args: argparse.Namespace) -> Iterator[IO[str]]:
    if args.output is None:
        yield sys.stdout
        return
    try:
        out = open(args.output, "w", encoding="utf-8", newline="")
    except OSError as exc:
        raise UsageError(f"cannot write {args.output}: {exc.strerror or exc}") from None
    with out:
        yield out


@contextlib.contextmanager
def _executor(args: argparse.Namespace) -> Iterator[Executor | None]:
    """The Dask scheduler's executor when one is asked for, its client closed after."""
    if args.scheduler is None:
        yield None
        return
    try:
        executor, client = dask_executor(args.scheduler)
    except KeyboardInterrupt:
        raise _BeforeTheBatch from None
    try:
        yield executor
    finally:
        with contextlib.suppress(Exception):
            client.close(timeout=2)


class _BeforeTheBatch(Exception):
    """Ctrl-C while the batch was being set up: nothing ran, and every problem says so."""


def _none_run(args: argparse.Namespace, out: IO[str]) -> _Tally:
    writer = WRITERS[args.format](
        out, args.echo, args.plan, limit_of(args), default_timeout_of(args), args.seed is None
    )
    tally = _Tally()
    for position, entry in enumerate(gather(args)):
        outcome = Failure(position, tuple(entry.targets), NOT_RUN, INTERRUPTED, entry.id, entry.description)
        tally.add(position, outcome)
        writer.write(position, entry, outcome)
    return tally


@dataclasses.dataclass
class _Tally:
    """What the records written add up to, for the last words and the exit status."""

    plot: bool = False  # keep the points of a figure
    failed: bool = False
    stopped: bool = False  # by Ctrl-C or another stop signal
    interrupted_not_run: int = 0
    lost: Counter[str] = dataclasses.field(default_factory=Counter)  # not run, by why, but a stop
    cut: Counter[str] = dataclasses.field(default_factory=Counter)  # shuffles not all run, by why
    points: list[PlotPoint] = dataclasses.field(default_factory=list)
    plotted: list[int] = dataclasses.field(default_factory=list)  # the position of each point

    def add(self, position: int, outcome: Outcome) -> None:
        point = point_of(outcome) if self.plot else None
        if point is not None:
            self.points.append(point)
            self.plotted.append(position)
        if not isinstance(outcome, Failure) and outcome.control_stopped is not None:
            self.cut[outcome.control_stopped] += 1
        if interrupted(outcome):
            self.stopped = True
            self.interrupted_not_run += isinstance(outcome, Failure)
        elif not_run(outcome):
            assert isinstance(outcome, Failure)
            self.lost[outcome.message.removeprefix("not run: ")] += 1
        elif isinstance(outcome, Failure):
            self.failed = True
            print(
                f"motifloom: problem {position + 1} failed: {outcome.error}: {outcome.message}",
                file=sys.stderr,
            )


def _write_records(
    args: argparse.Namespace, out: IO[str], executor: Executor | None, heard: list[int]
) -> _Tally:
    """Runs the batch, writing each problem's record as its outcome comes."""
    entries: Iterable[Entry] = gather(args)
    jobs: int | None = None
    if args.scheduler is None:
        jobs, entries = _jobs(args, entries)
    progress = not args.no_progress and sys.stderr.isatty()
    count = _problems_in(args) if progress and not isinstance(entries, list) else None
    writer: Any = WRITERS[args.format](
        out,
        args.echo,
        args.plan,
        limit_of(args),
        default_timeout_of(args),
        args.seed is None,
        alpha=args.alpha,
        fdr=args.fdr,
    )
    if args.controls:
        # q-values span the batch: json and csv wait for its end, text gives them in its summary.
        hold = args.format != "text"
        writer = TestedWriter(writer, sys.stderr if hold else out, hold)
    notice = _Notices()
    for said in control_notices(args):
        notice(said)
    outcomes = solve(
        entries,
        count,
        jobs=jobs,
        executor=executor,
        seed=args.seed,
        timeout=timeout_of(args),
        pathways=args.pathways,
        progress=progress,
        memory=args.memory,
        effort=args.effort,
        controls=args.controls,
        shuffle=args.shuffle,
        alpha=args.alpha,
        notice=notice,
        heard=heard,
    )
    tally = _Tally(plot=args.plot is not None)
    try:
        for position, (entry, outcome) in enumerate(outcomes):
            tally.add(position, outcome)
            writer.write(position, entry, outcome)
    finally:
        outcomes.close()
        if isinstance(writer, TestedWriter):
            writer.finish()
    if args.fdr and tally.plot and isinstance(writer, TestedWriter):
        # The verdicts the batch's q-values gave, known only now.
        final = writer.tally.verdicts
        tally.points = [
            dataclasses.replace(p, control_test=final.get(k, p.control_test))
            for k, p in zip(tally.plotted, tally.points)
        ]
    return tally


def _signal_name(heard: list[int]) -> str:
    return "" if not heard or heard[0] == signal.SIGINT else f" by {signal.Signals(heard[0]).name}"


def _status(tally: _Tally, heard: list[int]) -> int:
    """The last words on what did not run, and the exit status."""
    ctrl_c_cut = tally.cut.pop("interrupt", 0)
    for why in dict.fromkeys([*tally.lost, *tally.cut]):
        print(f"motifloom: error: {why}; {_not_run(tally.lost[why], tally.cut[why])}", file=sys.stderr)
    if tally.lost or tally.cut:
        return 1
    if tally.stopped:
        rest = _not_run(tally.interrupted_not_run, ctrl_c_cut)
        print(f"motifloom: interrupted{_signal_name(heard)}{'; ' + rest if rest else ''}", file=sys.stderr)
        return 128 + (heard[0] if heard else signal.SIGINT)
    return 1 if tally.failed else 0


def run(argv: Sequence[str] | None = None) -> int:
    args = _parsed(argv)
    if args.check is not None:
        return check_command(args)
    if args.assembly:
        return _run_assembly(args)
    _check_batch(args)
    heard: list[int] = []  # the stop signals the batch took
    with _output(args) as out:
        try:
            with _executor(args) as executor:
                tally = _write_records(args, out, executor, heard)
        except _BeforeTheBatch:
            tally = _none_run(args, out)
    if args.plot is not None:
        files = [os.path.basename(f) for f in args.file or () if f != "-"]
        _write_plot(args.plot, tally.points, ", ".join(files) or None, args.plot_view)
    return _status(tally, heard)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line and return its exit status; errors are one line on standard error."""
    try:
        return run(argv)
    except UsageError as exc:
        print(f"motifloom: error: {exc}", file=sys.stderr)
        return 2
    except KeyboardInterrupt as exc:
        signum = getattr(exc, "signum", signal.SIGINT)
        print(f"motifloom: interrupted{_signal_name([signum])}", file=sys.stderr)
        return 128 + signum
    except BrokenPipeError:
        # The reader went away (``| head``) having read all it wanted: not a failure. Point stdout
        # at nothing so the interpreter's last flush is quiet too.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except Exception as exc:
        print(f"motifloom: error: {type(exc).__name__}: {exc}", file=sys.stderr)
        return 1
