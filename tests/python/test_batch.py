"""motifloom.assemble_many: order, executors, failures in place, progress."""

from __future__ import annotations

from collections.abc import Iterator
from concurrent.futures import Executor, ProcessPoolExecutor, ThreadPoolExecutor
from typing import Any

import pytest

from motifloom import Failure, Result, assemble, assemble_many

PROBLEMS: list[Any] = ["ABRACADABRA", ["ABAB", "AB"], [b"XYZXYZ", b"XYZ"], "ABCABCABCABC", "NOREPEAT", []]


def expected(problems: list[Any], seed: int) -> list[Result[Any]]:
    return [assemble(p, seed=seed) for p in problems]


@pytest.mark.parametrize(
    "how",
    [
        pytest.param({"jobs": 1}, id="jobs_1"),
        pytest.param({"jobs": 2}, id="jobs_2"),
        pytest.param({"executor": "threads"}, id="thread_pool"),
        pytest.param({"executor": "processes"}, id="process_pool"),
    ],
)
def test_same_results_as_a_plain_loop(how: dict[str, Any]) -> None:
    kwargs = dict(how)
    pool: Executor | None = None
    if kwargs.get("executor") == "threads":
        pool = kwargs["executor"] = ThreadPoolExecutor(2)
    elif kwargs.get("executor") == "processes":
        pool = kwargs["executor"] = ProcessPoolExecutor(2)
    try:
        assert list(assemble_many(PROBLEMS, seed=7, **kwargs)) == expected(PROBLEMS, 7)
    finally:
        if pool is not None:
            pool.shutdown()


def test_a_failing_problem_keeps_its_place() -> None:
    problems: list[Any] = ["ABAB", ["AB", b"AB"], 5, "".join(map(chr, range(0x4E00, 0x4F01))), "XYXY"]
    outcomes = list(assemble_many(problems, jobs=1, seed=1))
    assert [type(o).__name__ for o in outcomes] == ["Result", "Failure", "Failure", "Failure", "Result"]
    assert outcomes[1] == Failure(
        1, ("AB", b"AB"), "TypeError", "targets mix str and bytes; give all str or all bytes"
    )
    assert isinstance(outcomes[2], Failure) and (outcomes[2].position, outcomes[2].targets) == (2, ())
    assert isinstance(outcomes[3], Failure) and outcomes[3].error == "ValueError"
    assert outcomes[4] == assemble("XYXY", seed=1)


def _boom(*args: object) -> object:
    raise RuntimeError("worker lost")


class FlakyExecutor(ThreadPoolExecutor):
    """Fails every second problem inside the executor, as a lost worker would."""

    calls = 0

    def submit(self, fn: Any, /, *args: Any, **kwargs: Any) -> Any:
        self.calls += 1
        return super().submit(_boom if self.calls % 2 == 0 else fn, *args, **kwargs)


def test_executor_failures_become_records() -> None:
    with FlakyExecutor(2) as pool:
        outcomes = list(assemble_many(["ABAB", "CDCD", "EFEF"], executor=pool, seed=1))
    assert [o.index if isinstance(o, Result) else o.message for o in outcomes] == [2, "worker lost", 2]
    assert outcomes[1] == Failure(1, ("CDCD",), "RuntimeError", "worker lost")


def test_inputs_are_read_lazily() -> None:
    seen: list[int] = []

    def problems() -> Iterator[str]:
        for k in range(1000):
            seen.append(k)
            yield "AB" * (k % 3 + 1)

    outcomes = assemble_many(problems(), jobs=1)
    assert [getattr(next(outcomes), "index", None) for _ in range(3)] == [1, 2, 3]
    assert len(seen) < 10


def test_timeout_applies_to_each_problem() -> None:
    outcomes = list(assemble_many(["ABAB", "ACGT" * 75], jobs=1, timeout=0.1))
    assert [isinstance(o, Result) and o.optimal for o in outcomes] == [True, False]


@pytest.mark.parametrize(
    ("kwargs", "message"),
    [
        pytest.param({"jobs": 0}, "jobs", id="no_jobs"),
        pytest.param({"jobs": 2, "executor": ThreadPoolExecutor(1)}, "not both", id="jobs_and_executor"),
        pytest.param({"seed": -1}, "seed", id="bad_seed"),
        pytest.param({"timeout": -1}, "timeout", id="bad_timeout"),
    ],
)
def test_bad_options_fail_at_the_call(kwargs: dict[str, Any], message: str) -> None:
    with pytest.raises(ValueError, match=message):
        assemble_many(["AB"], **kwargs)


def test_progress_goes_to_stderr(capsys: pytest.CaptureFixture[str]) -> None:
    assert len(list(assemble_many(["ABAB", "CDCD", "EFEF"], jobs=1, progress=True))) == 3
    out, err = capsys.readouterr()
    assert out == ""
    assert "3/3" in err and err.endswith("\n")
    list(assemble_many(["ABAB"], jobs=1))
    assert capsys.readouterr() == ("", "")


def test_memory_is_shared_evenly_by_the_workers() -> None:
    targets = "she sells sea shells by the sea shore"
    cap = assemble(targets, seed=3).stats.peak_bytes // 2
    alone = assemble(targets, seed=3, memory=cap)
    [shared] = assemble_many([targets], jobs=2, seed=3, memory=2 * cap)
    assert isinstance(shared, Result)
    assert shared == alone
    assert shared.stats == alone.stats


def test_bad_memory_is_refused_before_anything_runs() -> None:
    with pytest.raises(ValueError, match="memory"):
        assemble_many(["AB"], memory=0)
