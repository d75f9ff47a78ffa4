"""motifloom.assemble_many: order, executors, failures in place, progress."""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
import textwrap
from collections.abc import Iterator
from concurrent.futures import Executor, ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path
from typing import Any

import pytest
from conftest import HUGE, search_counters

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
        got = list(assemble_many(PROBLEMS, seed=7, **kwargs))
        want = expected(PROBLEMS, 7)
        assert got == want
        # Plans do not take part in comparisons; a seeded run gives the same ones anywhere.
        assert [[p.plan for p in r.pathways] for r in got] == [[p.plan for p in r.pathways] for r in want]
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


def _boom(*args: object, **kwargs: object) -> object:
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


def test_on_this_thread_each_outcome_comes_before_the_next_problem_runs() -> None:
    seen: list[str] = []

    def problems() -> Iterator[str]:
        for p in ["ABAB", "CDCD"]:
            seen.append(p)
            yield p

    outcomes = assemble_many(problems(), jobs=1)
    next(outcomes)
    assert seen == ["ABAB"], "a slow second problem would hold the first outcome back"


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
    assert "0/3" in err, "the bar is drawn before the first problem ends"
    assert "3/3" in err and err.endswith("\n")
    assert re.search(r"\d\d:\d\d<\d\d:\d\d", err), "elapsed<remaining"
    list(assemble_many(["ABAB"], jobs=1))
    assert capsys.readouterr() == ("", "")


def test_progress_ticks_while_one_long_problem_runs(capsys: pytest.CaptureFixture[str]) -> None:
    [outcome] = assemble_many([HUGE], jobs=1, timeout=2.5, progress=True, pathways="all")
    assert isinstance(outcome, Result) and not outcome.optimal
    err = capsys.readouterr().err
    assert re.search(r"0/1 \[00:0[12]", err), err
    assert re.search(r"[12]s left", err), err


@pytest.mark.parametrize("one", ["ABAB", b"AB", bytearray(b"AB")], ids=["str", "bytes", "bytearray"])
def test_one_problem_instead_of_a_list_is_a_type_error(one: Any) -> None:
    with pytest.raises(TypeError, match="pass a list of problems"):
        assemble_many(one)


SCRIPT = """
    import threading, time
    import motifloom
    {prelude}
    for r in motifloom.assemble_many(["ABRACADABRA", ["ABAB", "AB"], "AB"], seed=1, jobs=2):
        print(r.index if isinstance(r, motifloom.Result) else r)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="workers are forked on Linux only")
@pytest.mark.parametrize(
    ("prelude", "status", "out", "last_error_line"),
    [
        pytest.param("", 0, "7\n2\n1\n", "", id="forked_workers_need_no_guard"),
        pytest.param(
            "threading.Thread(target=time.sleep, args=(60,), daemon=True).start()",
            1,
            "",
            "RuntimeError: worker processes could not start because they re-run this script's top level: "
            'call assemble_many under `if __name__ == "__main__":`',
            id="with_threads_the_guard_is_asked_for",
        ),
    ],
)
def test_a_script_without_a_main_guard(
    tmp_path: Path, prelude: str, status: int, out: str, last_error_line: str
) -> None:
    script = tmp_path / "batch.py"
    script.write_text(textwrap.dedent(SCRIPT.format(prelude=prelude)))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (status, out), done.stderr
    assert (done.stderr.splitlines() or [""])[-1] == last_error_line


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="workers are forked on Linux only")
def test_the_readme_batch_example_runs_as_a_script(tmp_path: Path) -> None:
    readme = (Path(__file__).parents[2] / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.S)
    [example] = [b for b in blocks if "assemble_many(problems, seed=1)" in b]
    script = tmp_path / "example.py"
    script.write_text(example)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "7 True",
        "2 True",
        "problem 2 failed: TypeError: targets mix str and bytes; give all str or all bytes",
    ]


@pytest.mark.parametrize("jobs", [1, 2, 3])
def test_memory_is_what_each_problem_may_hold_whatever_the_jobs(jobs: int) -> None:
    targets = "she sells sea shells by the sea shore"
    cap = assemble(targets, pathways="all", seed=3).stats.peak_bytes // 2
    alone = assemble(targets, pathways="all", seed=3, memory=cap)
    [batched] = assemble_many([targets], jobs=jobs, pathways="all", seed=3, memory=cap)
    assert isinstance(batched, Result)
    assert batched == alone
    assert search_counters(batched.stats) == search_counters(alone.stats)


def test_bad_memory_is_refused_before_anything_runs() -> None:
    with pytest.raises(ValueError, match="memory"):
        assemble_many(["AB"], memory=0)


NESTED = """
    import multiprocessing, sys, warnings
    import motifloom

    def inner(_=None):
        with warnings.catch_warnings(record=True) as heard:
            warnings.simplefilter("always")
            problems = ["ABRACADABRA", ["ABAB", "AB"], "XYZXYZ"]
            outcomes = list(motifloom.assemble_many(problems, seed=1, jobs=2))
        return [getattr(o, "index", o) for o in outcomes], [str(w.message) for w in heard]

    if __name__ == "__main__":
        how = sys.argv[1]
        if how == "joblib":
            import joblib
            [answer] = joblib.Parallel(n_jobs=2, backend="multiprocessing")([joblib.delayed(inner)()])
        elif how == "dask":
            from distributed import Client, LocalCluster
            with LocalCluster(n_workers=1, threads_per_worker=1, dashboard_address=":0") as cluster:
                with Client(cluster) as client:
                    answer = client.submit(inner).result()
        else:
            with multiprocessing.get_context(how).Pool(1) as pool:
                [answer] = pool.map(inner, [0])
        print(answer)
"""


@pytest.mark.parametrize("how", ["fork", "spawn", "joblib", "dask"])
def test_a_batch_inside_a_daemonic_worker_runs_on_threads(tmp_path: Path, how: str) -> None:
    pytest.importorskip({"joblib": "joblib", "dask": "distributed"}.get(how, "multiprocessing"))
    script = tmp_path / "nested.py"
    script.write_text(textwrap.dedent(NESTED))
    done = subprocess.run([sys.executable, str(script), how], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    warned = (
        "this is a daemonic process, which may not start processes of its own: "
        "the batch runs on 2 threads instead"
    )
    assert done.stdout == f"([7, 2, 3], [{warned!r}])\n"


def write(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


@pytest.mark.parametrize(
    ("groups", "files", "cpus"),
    [
        pytest.param("0::/\n", {}, 8, id="no_cgroup_files"),
        pytest.param("0::/\n", {"cpu.max": "max 100000\n"}, 8, id="v2_no_quota"),
        pytest.param("0::/\n", {"cpu.max": "200000 100000\n"}, 2, id="v2_quota"),
        pytest.param("0::/\n", {"cpu.max": "150000 100000\n"}, 2, id="v2_part_of_a_cpu_counts"),
        pytest.param("0::/\n", {"cpu.max": "50000 100000\n"}, 1, id="v2_under_one_cpu"),
        pytest.param(
            "0::/job/step\n",
            {"job/cpu.max": "300000 100000\n", "job/step/cpu.max": "max 100000\n"},
            3,
            id="v2_quota_of_a_group_above",
        ),
        pytest.param(
            "0::/host/path\n", {"cpu.max": "100000 100000\n"}, 1, id="v2_container_sees_its_group_as_root"
        ),
        pytest.param(
            "3:cpu,cpuacct:/job\n",
            {"cpu,cpuacct/job/cpu.cfs_quota_us": "400000\n", "cpu,cpuacct/job/cpu.cfs_period_us": "100000\n"},
            4,
            id="v1_quota",
        ),
        pytest.param(
            "3:cpu,cpuacct:/\n",
            {"cpu,cpuacct/cpu.cfs_quota_us": "-1\n", "cpu,cpuacct/cpu.cfs_period_us": "100000\n"},
            8,
            id="v1_no_quota",
        ),
        pytest.param("0::/\n", {"cpu.max": "20000000 100000\n"}, 8, id="quota_above_the_affinity"),
    ],
)
def test_the_cpus_a_batch_may_use(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch, groups: str, files: dict[str, str], cpus: int
) -> None:
    from motifloom._cpus import available_cpus

    monkeypatch.setattr("os.sched_getaffinity", lambda pid: set(range(8)), raising=False)
    write(tmp_path / "proc" / "self" / "cgroup", groups)
    for name, text in files.items():
        write(tmp_path / "cgroup" / name, text)
    assert available_cpus(str(tmp_path / "cgroup"), str(tmp_path / "proc")) == cpus


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="taskset is Linux's")
def test_one_cpu_of_affinity_runs_the_batch_on_this_thread() -> None:
    taskset = shutil.which("taskset")
    if taskset is None:
        pytest.skip("no taskset")
    code = "from motifloom._runners import runner_for; print(type(runner_for(None, None)).__name__)"
    done = subprocess.run([taskset, "-c", "0", sys.executable, "-c", code], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, "_Here\n"), done.stderr
