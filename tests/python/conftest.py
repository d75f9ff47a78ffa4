"""What several test files share: the command line run as a user runs it and its records read
back, problems a budget of work stops, a problem too long to finish, Ctrl-C as a terminal sends
it, and what every result satisfies.

Test files import these by name (``from conftest import cli``); pytest puts this folder on the path.
"""

from __future__ import annotations

import csv
import dataclasses
import io
import json
import random
import re
import signal
import subprocess
import sys
import threading
import time
from collections.abc import Callable
from pathlib import Path
from typing import Any

from oracle import check_plan

from motifloom import Result, RunStats

# Far too large to search to the end: a timeout always stops it.
HUGE = "".join(random.Random(0).choices("ACGT", k=300))
# How the module's report says that nothing can be reused.
NO_PATHWAY = "  --- No pathway found ---  . Assembly Index = "
MOTIFLOOM = [sys.executable, "-m", "motifloom"]
STATS = [f.name for f in dataclasses.fields(RunStats)]
# The csv columns that hold plain text rather than JSON.
WORDS = ("error", "id", "description", "stopped", "listing_stopped", "engine", "bound")
WORDS += ("control_shuffle", "control_stopped", "control_verdict", "control_test")


# Random DNA that a small budget stops short of the optimum, and a word it proves.
DNA = ["".join(random.Random(k).choices("ACGT", k=400)) for k in range(2)]
BUDGETED_PROBLEMS = "\n".join([*DNA, "ABRACADABRA"]) + "\n"
BUDGETED = ["-", "--each", "--effort", "0.1", "--seed", "4", "--controls", "2", "--no-progress"]


TIMES = ("elapsed", "first_answer")


def without_elapsed(fmt: str, out: str) -> str:
    """The output with the fields that may differ between two runs, its times, taken out."""
    if fmt == "json":
        return re.sub(r'"(elapsed|first_answer)": [0-9.e-]+', r'"\1"', out)
    if fmt == "csv":
        rows = list(csv.reader(io.StringIO(out)))
        keep = [k for k, name in enumerate(rows[0]) if name not in TIMES]
        return "\n".join(",".join(r[k] for k in keep) for r in rows)
    return out


def cli(*args: str, stdin: str = "", cwd: Path | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [*MOTIFLOOM, *args], input=stdin, capture_output=True, text=True, timeout=120, cwd=cwd
    )


def json_records(out: str) -> list[dict[str, Any]]:
    return [json.loads(line) for line in out.splitlines()]


def csv_records(out: str) -> list[dict[str, Any]]:
    """The CSV rows in the shape of the JSON records: nested fields are JSON, counters are columns."""
    records = []
    for row in csv.DictReader(io.StringIO(out)):
        record: dict[str, Any] = {"stats": {}}
        for key, value in row.items():
            parsed = None if value == "" else value if key in WORDS else json.loads(value)
            if key in STATS:
                record["stats"][key] = parsed
            else:
                record[key] = parsed
        records.append(record)
    return records


def check_consistent(result: Result[Any]) -> None:
    """What every result must satisfy, proven optimal or not."""
    assert result.lower_bound <= result.index <= result.upper_bound
    if result.optimal:
        assert result.lower_bound == result.index
    if not result.pathways:
        assert result.index == result.upper_bound
    for pathway in result.pathways:
        assert pathway.index == result.index
        # A reused substring of length L saves L - 1 joins each time it is reused.
        saving = sum(count * (len(s) - 1) for s, count in pathway.reused)
        assert result.upper_bound - saving == pathway.index
        for s, count in pathway.reused:
            assert count >= 1
            assert any(s in t for t in result.targets), (s, result.targets)
        joins = [(j.left, j.right, j.product) for j in pathway.plan]
        assert check_plan(result.targets, joins, pathway.index) is None, pathway.plan
        assert all(type(j.product) is type(result.targets[0]) for j in pathway.plan)


def as_from_a_terminal() -> None:
    """Run in a child before it starts: a shell that starts jobs in the background (nohup, `&`
    without job control) makes them ignore SIGINT, and the child would inherit that. A user at a
    terminal has Ctrl-C, so the tests of it give the child that too."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def assert_ctrl_c_stops(script: str, settle: float = 0.3) -> None:
    """Runs `script`, which prints "running" before its long call, and sends SIGINT once the call
    has had `settle` seconds to get going: the call must return its answer marked "interrupt"
    (the script then prints "interrupt" and ends), or, landing between calls, end in
    KeyboardInterrupt."""
    proc = subprocess.Popen(
        [sys.executable, "-c", script],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=as_from_a_terminal,
    )
    try:
        assert proc.stdout is not None
        assert proc.stdout.readline() == "running\n"
        time.sleep(settle)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
    if proc.returncode == 0:
        assert out.split()[-1:] == ["interrupt"], (out, err)
    else:
        assert err.rstrip().endswith("KeyboardInterrupt"), err


def run_until_first_record(
    args: list[str], problems: list[str], then: Callable[[subprocess.Popen[str]], None]
) -> tuple[int, str, str]:
    """Runs the command line on ``problems``, one a line on standard input, does ``then`` once its
    first record is out, and returns its status, output and errors."""
    with subprocess.Popen(
        [*MOTIFLOOM, *args],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=as_from_a_terminal,
    ) as proc:
        assert proc.stdin is not None and proc.stdout is not None and proc.stderr is not None
        # Standard error drains on a thread of its own, so that it cannot fill and hold the child.
        errors: list[str] = []
        stderr = proc.stderr
        drain = threading.Thread(target=lambda: errors.append(stderr.read()))
        watchdog = threading.Timer(120, proc.kill)
        drain.start()
        watchdog.start()
        try:
            proc.stdin.write("\n".join(problems) + "\n")
            proc.stdin.close()
            first = proc.stdout.readline()
            then(proc)
            # On through the same buffer: readline may have read past the first record, and
            # communicate() would read the pipe behind that buffer's back and lose it.
            out = first + proc.stdout.read()
            proc.wait()
        finally:
            watchdog.cancel()
            proc.kill()
            drain.join()
    return proc.returncode, out, errors[0] if errors else ""


# The counters a seed repeats: the exhaustive search's. The engine's solver calls and the seconds to
# its first answer depend on the machine's timing.
SEARCH_COUNTERS = ("nodes", "end_states", "filter_calls", "schemes", "pairs", "cache_hits", "cache_misses")


def search_counters(stats: Any) -> dict[str, Any]:
    return {name: getattr(stats, name) for name in SEARCH_COUNTERS}
