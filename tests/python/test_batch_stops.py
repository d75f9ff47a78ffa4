"""A batch stopped by Ctrl-C, SIGTERM or SIGHUP reports every problem of its input once, and no
process of a batch outlives the process that started it, however that one ends."""

from __future__ import annotations

import contextlib
import os
import signal
import subprocess
import sys
import textwrap
import time
from collections.abc import Iterator
from concurrent.futures import ThreadPoolExecutor
from typing import Any

import psutil
import pytest
from conftest import HUGE, MOTIFLOOM, as_from_a_terminal, csv_records

from motifloom import Failure, assemble_many
from motifloom._outcomes import interrupted

# One quick problem whose outcome comes first, then more long ones than any runner takes in at
# once: a stop must still report those it never read.
COUNT = 40


def problems() -> Iterator[Any]:
    """Read lazily, as a file is."""
    yield "ABAB"
    for k in range(COUNT - 1):
        yield HUGE[k:] + HUGE[:k]


def assert_every_problem_once(outcomes: list[Any]) -> None:
    assert [getattr(o, "position", k) for k, o in enumerate(outcomes)] == list(range(COUNT))
    assert len(outcomes) == COUNT
    # Past the first, each was stopped with its answer or not run, and says so.
    assert all(interrupted(o) for o in outcomes[1:]), [o for o in outcomes[1:] if not interrupted(o)]


@pytest.mark.parametrize(
    ("how", "signum", "answers"),
    [
        pytest.param({"jobs": 1}, signal.SIGINT, False, id="this_thread_ctrl_c"),
        pytest.param({"jobs": 1}, signal.SIGTERM, False, id="this_thread_sigterm"),
        pytest.param({"jobs": 2}, signal.SIGINT, True, id="processes_ctrl_c"),
        pytest.param({"jobs": 2}, signal.SIGTERM, True, id="processes_sigterm"),
        pytest.param({"jobs": 2}, signal.SIGHUP, True, id="processes_sighup"),
        pytest.param({"executor": "threads"}, signal.SIGINT, False, id="executor_ctrl_c"),
    ],
)
def test_a_stop_reports_every_problem_of_the_input(how: dict[str, Any], signum: int, answers: bool) -> None:
    outcomes = []
    with ThreadPoolExecutor(2) as pool:
        if how.get("executor") == "threads":
            how = {"executor": pool}
        # Runs the signal can stop end at once; the others run to their time limit.
        batch = assemble_many(problems(), timeout=30 if answers else 2, seed=1, **how)
        for outcome in batch:
            outcomes.append(outcome)
            if len(outcomes) == 1:
                time.sleep(1)  # the workers are at work
                # As the signal would come from outside, while the batch runs.
                os.kill(os.getpid(), signum)
    assert outcomes[0].index == 2
    assert_every_problem_once(outcomes)
    stopped = [o for o in outcomes if not isinstance(o, Failure)][1:]
    if answers:
        # What ran on the workers when the signal came stopped with its best so far.
        assert stopped and all(o.stopped == "interrupt" for o in stopped), stopped
    # The handlers the batch took are given back.
    assert signal.getsignal(signal.SIGTERM) == signal.SIG_DFL
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_a_handler_of_the_caller_stays() -> None:
    heard: list[int] = []
    previous = signal.signal(signal.SIGTERM, lambda signum, frame: heard.append(signum))
    try:
        outcomes = []
        for outcome in assemble_many(["ABAB", "ABCABC"], jobs=1):
            outcomes.append(outcome)
            os.kill(os.getpid(), signal.SIGTERM)
    finally:
        signal.signal(signal.SIGTERM, previous)
    assert [o.index for o in outcomes] == [2, 3] and heard == [signal.SIGTERM] * 2


def batch_processes(root: int) -> list[psutil.Process]:
    with contextlib.suppress(psutil.NoSuchProcess):
        return [psutil.Process(root), *psutil.Process(root).children(recursive=True)]
    return []


def alive(processes: list[psutil.Process]) -> list[psutil.Process]:
    left = []
    for process in processes:
        with contextlib.suppress(psutil.NoSuchProcess):
            if process.is_running() and process.status() != psutil.STATUS_ZOMBIE:
                left.append(process)
    return left


SCRIPT = """
import motifloom, sys
print("running", flush=True)
for o in motifloom.assemble_many(PROBLEMS, jobs=2, timeout=30):
    print(type(o).__name__, getattr(o, "stopped", None) or getattr(o, "message", None), flush=True)
"""


def stop_midway(command: list[str], signum: int, stdin: str = "") -> tuple[int, str, list[psutil.Process]]:
    """Runs ``command`` until both its workers are at work, sends it ``signum``, and returns its
    status, its output and its processes still alive two seconds after it ended."""
    with subprocess.Popen(
        command,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
        preexec_fn=as_from_a_terminal,
        start_new_session=True,
    ) as proc:
        assert proc.stdin is not None
        try:
            proc.stdin.write(stdin)
            proc.stdin.close()
            deadline = time.monotonic() + 60  # a loaded machine may take long to start them
            family: list[psutil.Process] = []
            while time.monotonic() < deadline:
                family = batch_processes(proc.pid)
                workers = [p for p in family[1:] if "resource_tracker" not in " ".join(p.cmdline())]
                if len(workers) >= 2 and all(w.cpu_percent(0.05) > 0 for w in workers[-2:]):
                    break
            time.sleep(1)  # past their start, at their problems
            proc.send_signal(signum)
            # The output is a few lines, which the pipe holds until it is read.
            proc.wait(timeout=60)
            time.sleep(2)
            left = alive(family)
        finally:
            # The whole group: whatever is left would hold the pipes open.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, signal.SIGKILL)
        assert proc.stdout is not None
        out = proc.stdout.read()
    return proc.returncode, out, left


LONG = [HUGE[k:] + HUGE[:k] for k in range(12)]


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL], ids=lambda s: s.name)
def test_a_script_stopped_midway(signum: int) -> None:
    script = f"PROBLEMS = {LONG!r}\n" + textwrap.dedent(SCRIPT)
    status, out, left = stop_midway([sys.executable, "-c", script], signum)
    assert not left, left
    if signum == signal.SIGKILL:
        return
    lines = out.splitlines()[1:]
    assert status == 0, out
    assert len(lines) == len(LONG), out
    assert lines.count("Result interrupt") == 2, out
    assert lines.count("Failure not run: the batch was interrupted") == len(LONG) - 2, out


@pytest.mark.parametrize(
    "signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL], ids=lambda s: s.name
)
def test_the_command_line_stopped_midway(signum: int) -> None:
    command = [
        *MOTIFLOOM,
        "-",
        "--each",
        "--jobs",
        "2",
        "--timeout",
        "30",
        "--format",
        "csv",
        "--no-progress",
    ]
    status, out, left = stop_midway(command, signum, "\n".join(LONG) + "\n")
    assert not left, left
    if signum == signal.SIGKILL:
        return
    records = csv_records(out)
    assert status == 128 + signum
    assert [r["position"] for r in records] == list(range(len(LONG)))
    assert sum(r["stopped"] == "interrupt" for r in records) == 2, out
