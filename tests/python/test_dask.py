"""A batch on a local Dask cluster, through the API and through the command line."""

from __future__ import annotations

import json
import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import pytest
from conftest import (
    BUDGETED,
    BUDGETED_PROBLEMS,
    MOTIFLOOM,
    as_from_a_terminal,
    check_consistent,
    cli,
    json_records,
    run_until_first_record,
    without_elapsed,
)

from motifloom import Failure, _runners, assemble, assemble_many
from motifloom._batch import _batch

distributed = pytest.importorskip("distributed")

PROBLEMS = ["ABRACADABRA", "ABCABCABC", "XYXY"]


@pytest.fixture(scope="module")
def client() -> Iterator[Any]:
    # Workers in this process keep the start quick; the scheduler still listens on a real address.
    with (
        distributed.LocalCluster(
            n_workers=1,
            threads_per_worker=2,
            processes=False,
            protocol="tcp",
            host="127.0.0.1",
            dashboard_address=":0",
        ) as cluster,
        distributed.Client(cluster) as c,
    ):
        yield c


def test_executor_gives_the_same_results_as_a_loop(client: Any) -> None:
    outcomes = list(assemble_many(PROBLEMS, executor=client.get_executor(), seed=2))
    assert outcomes == [assemble(p, seed=2) for p in PROBLEMS]


def test_command_line_uses_the_scheduler(client: Any) -> None:
    done = cli(*PROBLEMS, "--each", "--scheduler", client.scheduler.address)
    assert done.returncode == 0, done.stderr
    assert done.stdout.count("optimal") == len(PROBLEMS)


def test_a_budget_with_a_seed_gives_on_a_scheduler_what_it_gives_here(client: Any) -> None:
    args = [*BUDGETED, "--format", "json"]
    here = cli(*args, "--jobs", "1", stdin=BUDGETED_PROBLEMS)
    there = cli(*args, "--scheduler", client.scheduler.address, stdin=BUDGETED_PROBLEMS)
    assert (here.returncode, there.returncode) == (0, 0), there.stderr
    assert without_elapsed("json", there.stdout) == without_elapsed("json", here.stdout)
    assert all(r["control_n"] == 2 for r in json_records(there.stdout))


@pytest.mark.parametrize("address", ["bogus://127.0.0.1:1", "tcp://127.0.0.1:notaport"])
def test_bad_scheduler_address_is_one_error_line(address: str) -> None:
    done = cli("ABAB", "--scheduler", address)
    assert done.returncode == 2
    assert done.stderr.startswith("motifloom: error: cannot reach the Dask scheduler")
    assert len(done.stderr.splitlines()) == 1, done.stderr


def test_an_address_that_does_not_speak_dask_fails_in_time() -> None:
    # A listener that takes the connection and never answers, as a web dashboard's port may.
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen()
        accepted: list[socket.socket] = []
        taker = threading.Thread(target=lambda: accepted.append(server.accept()[0]), daemon=True)
        taker.start()
        done = cli("ABAB", "--scheduler", f"tcp://127.0.0.1:{server.getsockname()[1]}")
        for conn in accepted:
            conn.close()
    assert done.returncode == 2
    assert done.stderr.startswith("motifloom: error: cannot reach the Dask scheduler"), done.stderr
    assert len(done.stderr.splitlines()) == 1, done.stderr


# Problems that each take their whole time limit, so that a batch of them is still running when
# something happens to it.
SLOW = ["".join(random.Random(k).choices("ACGT", k=600)) for k in range(6)]
SLOW_ARGS = ["-", "--each", "--timeout", "1.5", "--format", "json", "--no-progress"]


DASK_SCHEDULER = [sys.executable, "-m", "distributed.cli.dask_scheduler"]
DASK_WORKER = [sys.executable, "-m", "distributed.cli.dask_worker"]


@pytest.fixture
def own_scheduler(tmp_path: Path) -> Iterator[tuple[str, subprocess.Popen[bytes]]]:
    """A scheduler and a worker of one thread in processes of their own, so that the scheduler can
    be killed; its address and its process."""
    file = tmp_path / "scheduler.json"
    quiet: dict[str, Any] = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    scheduler = subprocess.Popen(
        [
            *DASK_SCHEDULER,
            "--host",
            "127.0.0.1",
            "--port",
            "0",
            "--no-dashboard",
            "--scheduler-file",
            str(file),
        ],
        **quiet,
    )
    worker = None
    try:
        for _ in range(600):
            if file.exists() and file.read_text().strip():
                break
            time.sleep(0.1)
        address = json.loads(file.read_text())["address"]
        worker = subprocess.Popen(
            [*DASK_WORKER, address, "--nthreads", "1", "--no-nanny", "--no-dashboard"],
            **quiet,
        )
        with distributed.Client(address, timeout="30s") as c:
            c.wait_for_workers(1, timeout=60)
        yield address, scheduler
    finally:
        for process in (worker, scheduler):
            if process is not None:
                process.kill()
                process.wait()


def test_a_lost_scheduler_is_one_error_and_every_problem_is_reported(
    own_scheduler: tuple[str, subprocess.Popen[bytes]],
) -> None:
    address, scheduler = own_scheduler
    status, out, err = run_until_first_record(
        [*SLOW_ARGS, "--scheduler", address], SLOW, lambda _: scheduler.kill()
    )
    records = json_records(out)
    not_run = [r for r in records if r["error"] is not None]
    assert (status, len(records)) == (1, len(SLOW)), err
    assert records[0]["index"] is not None and not_run
    assert {r["error"] for r in not_run} == {f"NotRun: not run: lost the Dask scheduler at {address}"}
    n = len(not_run)
    assert (
        err == f"motifloom: error: lost the Dask scheduler at {address}; {n} problem{'s' * (n > 1)} not run\n"
    )


def test_ctrl_c_on_a_scheduler_reports_every_problem(client: Any) -> None:
    address = client.scheduler.address
    status, out, err = run_until_first_record(
        [*SLOW_ARGS, "--scheduler", address], SLOW, lambda proc: proc.send_signal(signal.SIGINT)
    )
    records = json_records(out)
    assert (status, [r["position"] for r in records]) == (130, list(range(len(SLOW)))), err
    assert err.startswith("motifloom: interrupted") and len(err.splitlines()) == 1, err
    assert all(r["error"] in (None, "NotRun: not run: the batch was interrupted") for r in records)


def test_a_refused_connection_fails_at_once() -> None:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    done = cli("ABAB", "--scheduler", f"tcp://127.0.0.1:{port}")
    assert (done.returncode, done.stderr) == (
        2,
        f"motifloom: error: cannot reach the Dask scheduler at tcp://127.0.0.1:{port}: connection refused\n",
    )


def test_a_scheduler_without_workers_is_warned_of_once(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(_runners, "NO_WORKER_SECONDS", 0.5)
    with (
        distributed.LocalCluster(n_workers=0, processes=False, dashboard_address=":0") as cluster,
        distributed.Client(cluster) as c,
    ):
        heard: list[str] = []

        def notice(message: str) -> None:
            heard.append(message)
            cluster.scale(1)  # the batch goes on once a worker comes

        outcomes = list(_batch(["ABAB", "CDCD"], executor=c.get_executor(), notice=notice))
    assert [getattr(o, "index", None) for o in outcomes] == [2, 2]
    assert len(heard) == 1 and heard[0].startswith("no live Dask worker at "), heard


def test_ctrl_c_reports_every_problem_past_what_the_scheduler_was_given(client: Any) -> None:
    count = _runners._Executor.window + 20

    def problems() -> Any:
        yield "ABAB"
        for k in range(count - 1):
            yield SLOW[k % len(SLOW)][k:]

    outcomes = []
    for outcome in assemble_many(problems(), executor=client.get_executor(), timeout=1):
        outcomes.append(outcome)
        if len(outcomes) == 1:
            os.kill(os.getpid(), signal.SIGINT)
    assert [getattr(o, "position", k) for k, o in enumerate(outcomes)] == list(range(count))
    not_run = [o for o in outcomes if isinstance(o, Failure)]
    assert all(o.message == "not run: the batch was interrupted" for o in not_run)
    assert not_run[-20:] == outcomes[-20:]
    # The cluster picks which problems run first, and one that starts just after Ctrl-C may still
    # answer, stopped; what it had queued is mostly not run.
    assert len(not_run) > count // 2


def test_ctrl_c_stops_the_problems_running_on_a_scheduler_with_their_best(client: Any) -> None:
    def executing() -> int:
        return sum(client.run(lambda dask_worker: len(dask_worker.state.executing)).values())

    def ctrl_c_once_running() -> None:
        deadline = time.monotonic() + 60
        while executing() == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)  # time for a first pathway
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=ctrl_c_once_running)
    sender.start()
    try:
        outcomes = list(assemble_many(SLOW, executor=client.get_executor(), timeout=120))
    finally:
        sender.join()
    assert [o.targets for o in outcomes] == [(t,) for t in SLOW]
    stopped = [o for o in outcomes if not isinstance(o, Failure)]
    assert stopped and all(r.stopped == "interrupt" and r.pathways for r in stopped), outcomes
    for result in stopped:
        check_consistent(result)
    assert all(o.message == "not run: the batch was interrupted" for o in outcomes if isinstance(o, Failure))


def test_ctrl_c_while_connecting_reports_every_problem_not_run() -> None:
    # A listener that takes the connection and never answers keeps the command connecting.
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen()
        address = f"tcp://127.0.0.1:{server.getsockname()[1]}"
        proc = subprocess.Popen(
            [*MOTIFLOOM, *SLOW_ARGS, "--scheduler", address],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            preexec_fn=as_from_a_terminal,
        )
        try:
            server.settimeout(60)
            conn, _ = server.accept()  # it is connecting now
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate("\n".join(SLOW) + "\n", timeout=60)
            conn.close()
        finally:
            proc.kill()
    records = json_records(out)
    assert (proc.returncode, err) == (130, f"motifloom: interrupted; {len(SLOW)} problems not run\n")
    assert [r["position"] for r in records] == list(range(len(SLOW)))
    assert all(r["error"] == "NotRun: not run: the batch was interrupted" for r in records)
