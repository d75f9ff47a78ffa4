"""A run stops from any thread: Ctrl-C wherever the run is, a stop the caller sets, a cancelled
task; each with the best found so far."""

from __future__ import annotations

import asyncio
import json
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any

import pytest
from conftest import as_from_a_terminal, check_consistent

import motifloom
from motifloom import Failure, Result, assemble, assemble_many

# Far from finished within any of the tests' limits: each stop lands mid-run.
LONG = ["".join(random.Random(k).choices("ACGT", k=3000)) for k in range(5)]


class CountingStop:
    """A stop that says how often the runs asked it."""

    def __init__(self) -> None:
        self.event = threading.Event()
        self.asked = 0

    def is_set(self) -> bool:
        self.asked += 1
        return self.event.is_set()


def stopped_with_best(result: Any) -> None:
    assert isinstance(result, Result), result
    assert result.stopped == "interrupt" and not result.optimal
    assert result.pathways and result.index < result.upper_bound
    check_consistent(result)


def test_a_stop_set_from_another_thread_stops_every_call_on_a_pool() -> None:
    stop = CountingStop()
    with ThreadPoolExecutor(4) as pool:
        futures = [pool.submit(assemble, t, timeout=120, stop=stop) for t in LONG[:4]]
        while stop.asked < 4:  # every run has started looking
            time.sleep(0.01)
        stop.event.set()
        results = [f.result(timeout=60) for f in futures]
    for result in results:
        stopped_with_best(result)


@pytest.mark.parametrize(
    "runner",
    [pytest.param({"jobs": 1}, id="this thread"), pytest.param("threads", id="executor of threads")],
)
def test_a_stop_ends_a_batch_keeping_the_answers_of_running_problems(runner: Any) -> None:
    stop = threading.Event()
    pool = ThreadPoolExecutor(2) if runner == "threads" else None
    options = {"executor": pool} if pool is not None else runner
    threading.Timer(1.0, stop.set).start()
    try:
        outcomes = list(assemble_many(LONG, timeout=120, stop=stop, **options))
    finally:
        if pool is not None:
            pool.shutdown()
    answered = [o for o in outcomes if isinstance(o, Result)]
    assert answered, outcomes
    for result in answered:
        stopped_with_best(result)
    for failure in outcomes[len(answered) :]:
        assert isinstance(failure, Failure) and failure.error == "NotRun", failure


def test_cancelling_the_awaiting_task_stops_the_run() -> None:
    stop = CountingStop()

    async def cancel_once_running() -> None:
        task = asyncio.ensure_future(motifloom.assemble_async(LONG[0], timeout=120, stop=stop))
        while stop.asked == 0:
            await asyncio.sleep(0.01)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        assert task.cancelled()

    asyncio.run(cancel_once_running())
    asked = stop.asked
    time.sleep(0.3)
    assert stop.asked == asked, "the run went on after the CancelledError"


def test_the_awaitable_form_answers_as_assemble_does() -> None:
    result = asyncio.run(motifloom.assemble_async([b"ABAB", b"AB"], seed=1))
    assert result == assemble([b"ABAB", b"AB"], seed=1)


class Broken:
    def is_set(self) -> bool:
        raise OSError("the flag's store is gone")


@pytest.mark.parametrize(
    ("stop", "error", "words"),
    [
        pytest.param(object(), TypeError, "stop must have is_set()", id="no is_set"),
        pytest.param(True, TypeError, "bool has not", id="a bool"),
        pytest.param(Broken(), OSError, "the flag's store is gone", id="is_set raises"),
    ],
)
def test_a_bad_stop_is_one_clear_exception(stop: Any, error: type[Exception], words: str) -> None:
    with pytest.raises(error, match=words):
        assemble(LONG[0], timeout=60, stop=stop)


# Prints one json line per call: when it returned, relative to the first SIGINT, and its result.
POOL = """
    import json, os, signal, sys, time
    from concurrent.futures import ThreadPoolExecutor, wait
    import motifloom

    def done(how, results):
        print(json.dumps({{"how": how, "after": time.monotonic() - sent,
                          "stopped": [getattr(r, "stopped", None) for r in results],
                          "pathways": [len(getattr(r, "pathways", ())) for r in results],
                          "errors": [getattr(r, "error", None) for r in results]}}), flush=True)

    texts = {texts!r}
    with ThreadPoolExecutor(2) as pool:
        {call}
"""

CALLS = {
    "assemble on a pool": """
        futures = [pool.submit(motifloom.assemble, t, timeout=120) for t in texts[:2]]
        time.sleep(1.5)
        sent = time.monotonic()
        try:
            os.kill(os.getpid(), signal.SIGINT)
            wait(futures)
        except KeyboardInterrupt:
            wait(futures)
        done("pool", [f.result() for f in futures])
    """,
    "assemble_many on a pool": """
        import threading
        def ctrl_c():
            time.sleep(1.5)
            global sent
            sent = time.monotonic()
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=ctrl_c).start()
        done("batch", list(motifloom.assemble_many(texts, executor=pool, timeout=120)))
    """,
}


@pytest.mark.parametrize("call", list(CALLS))
def test_ctrl_c_stops_runs_on_worker_threads_with_their_best(call: str) -> None:
    body = textwrap.indent(textwrap.dedent(CALLS[call]), " " * 4)
    script = textwrap.dedent(POOL).format(texts=LONG, call=body.strip())
    done = subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        timeout=120,
        preexec_fn=as_from_a_terminal,
    )
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout.splitlines()[-1])
    # The two running problems answer, stopped; a batch's problems not started are not run.
    assert report["stopped"][:2] == ["interrupt", "interrupt"], report
    assert all(n >= 1 for n in report["pathways"][:2]), report
    assert set(report["errors"][2:]) <= {"NotRun"}, report
    assert report["after"] < 30, report


def test_a_second_ctrl_c_soon_after_the_first_raises() -> None:
    # Two signals closer together than the run looks for them (every 50 ms) are two all the same;
    # the second may also come once the run has returned, and then raises in what follows.
    script = textwrap.dedent(f"""
        import time
        import motifloom

        print("running", flush=True)
        print(motifloom.assemble({LONG[0]!r}, timeout=120).stopped, flush=True)
        time.sleep(5)  # where a second Ctrl-C that came after the run would land
    """)
    child = subprocess.Popen(
        [sys.executable, "-c", script],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=as_from_a_terminal,
    )
    try:
        assert child.stdout is not None and child.stdout.readline() == "running\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        time.sleep(0.02)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode != 0 and err.rstrip().endswith("KeyboardInterrupt"), (out, err)


def test_a_script_that_handles_ctrl_c_itself_keeps_its_runs_going() -> None:
    script = textwrap.dedent(f"""
        import os, signal, threading, time
        from concurrent.futures import ThreadPoolExecutor
        import motifloom

        heard = []
        signal.signal(signal.SIGINT, lambda *_: heard.append(1))
        with ThreadPoolExecutor(1) as pool:
            future = pool.submit(motifloom.assemble, {LONG[0]!r}, timeout=2)
            time.sleep(0.5)
            os.kill(os.getpid(), signal.SIGINT)
            print(future.result().stopped, len(heard))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["timeout", "1"], done.stdout
