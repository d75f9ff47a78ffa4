"""A batch on a local Dask cluster, through the API and through the command line."""

from __future__ import annotations

import socket
import threading
from collections.abc import Iterator
from typing import Any

import pytest
from conftest import cli

from motifloom import assemble, assemble_many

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
            dashboard_address=None,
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
