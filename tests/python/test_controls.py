"""Shuffled controls of a batch, end to end: the shuffles run are those `shuffle` draws from the
seed, the problem's place and the shuffle's number; they run on the batch's workers and are
counted by its bar; what did not run is said; and the command line carries the fields."""

from __future__ import annotations

import io
import random
import signal
import statistics
from concurrent.futures import Future, ThreadPoolExecutor
from pathlib import Path
from typing import Any

import pytest
from conftest import cli, csv_records, json_records, run_until_first_record

import motifloom
from motifloom import Result, assemble, assemble_many, shuffle
from motifloom._api import run_control
from motifloom._fields import TABLE
from motifloom._options import DEFAULT_EFFORT, DEFAULT_TIMEOUT, build_parser, settle_controls, timeout_of

VERDICTS = {"lower", "higher", "inconclusive"}
CONTROL_NAMES = [f.name for f in TABLE if f.name.startswith("control_")]


def by_hand(targets: Any, kind: str, seed: int, problem: int, n: int) -> list[int]:
    """The indexes of a problem's shuffles, each drawn and solved on its own."""
    return [
        assemble(shuffle(targets, kind, seed=seed, problem=problem, number=k), seed=seed).index
        for k in range(n)
    ]


def assert_sane(r: Result[Any], asked: int) -> None:
    assert r.control_n is not None and r.control_failed is not None and r.control_not_run is not None
    assert r.control_n + r.control_failed + r.control_not_run == asked
    assert r.control_verdict in VERDICTS
    if r.control_n:
        assert r.control_below is not None and 0.0 <= r.control_below <= 1.0
        assert r.control_mean is not None and r.control_mean > 0


PROBLEMS = {
    "one word": ("ABRACADABRA", "letters"),
    "one word, pairs": ("ABRACADABRA", "pairs"),
    "several targets, each shuffled on its own": (["ABCABCABC", "XYZ", "ABC"], "letters"),
    "bytes": (b"MISSISSIPPI", "pairs"),
}


@pytest.mark.parametrize(("targets", "kind"), PROBLEMS.values(), ids=PROBLEMS.keys())
def test_the_controls_are_the_seeded_shuffles_of_each_problem(targets: Any, kind: str) -> None:
    # The same problem at two places of a batch gets the shuffles of its own place.
    batch = list(assemble_many([targets, targets], jobs=1, seed=5, controls=6, shuffle=kind))  # type: ignore[arg-type]
    for place, r in enumerate(batch):
        assert isinstance(r, Result)
        assert_sane(r, 6)
        assert (r.seed, r.control_shuffle, r.control_n, r.control_not_run) == (5, kind, 6, 0)
        indexes = by_hand(targets, kind, 5, place, 6)
        assert r.control_mean == pytest.approx(statistics.fmean(indexes))
        assert r.control_sd == pytest.approx(statistics.stdev(indexes))
        assert r.control_below == sum(i <= r.index for i in indexes) / 6
    alone = assemble(targets, seed=5, controls=6, shuffle=kind)  # type: ignore[call-overload]
    assert alone == batch[0], "assemble's shuffles are those of the first place"


def test_without_a_seed_one_is_drawn_and_repeats_the_controls() -> None:
    [first] = assemble_many(["ABRACADABRA ABRACADABRA"], jobs=1, controls=8)
    assert isinstance(first, Result) and first.seed is not None
    [again] = assemble_many(["ABRACADABRA ABRACADABRA"], jobs=1, controls=8, seed=first.seed)
    assert again == first
    assert [getattr(again, n) for n in CONTROL_NAMES] == [getattr(first, n) for n in CONTROL_NAMES]


def test_without_controls_the_fields_are_none() -> None:
    r = assemble("ABAB")
    assert r.seed is None and all(getattr(r, n) is None for n in CONTROL_NAMES)


class CountingExecutor(ThreadPoolExecutor):
    """Records the function of every run handed to it: the problems' and their shuffles'."""

    def __init__(self) -> None:
        super().__init__(2)
        self.functions: list[str] = []

    def submit(self, fn: Any, /, *args: Any, **kwargs: Any) -> Any:
        self.functions.append(fn.__name__)
        return super().submit(fn, *args, **kwargs)


def test_shuffles_run_on_the_batchs_workers_and_give_what_one_thread_gives() -> None:
    problems = ["ABRACADABRA", ["ABAB", "XYXY"], "MISSISSIPPI"]
    with CountingExecutor() as pool:
        there = list(assemble_many(problems, executor=pool, seed=2, controls=3))
    assert sorted(pool.functions) == sorted(["run"] * 3 + ["run_control"] * 9)
    here = list(assemble_many(problems, jobs=1, seed=2, controls=3))
    processes = list(assemble_many(problems, jobs=2, seed=2, controls=3))
    assert there == here == processes


class UnkindExecutor(ThreadPoolExecutor):
    """Lets a problem's own run and its first shuffle through; makes the rest ``then``."""

    def __init__(self, then: str) -> None:
        super().__init__(1)
        self.then, self.controls = then, 0

    def submit(self, fn: Any, /, *args: Any, **kwargs: Any) -> Any:
        if fn is run_control:
            self.controls += 1
            if self.controls > 1:
                future: Future[Any] = Future()
                if self.then == "cancel":
                    future.cancel()
                else:
                    future.set_exception(MemoryError("no room"))
                return future
        return super().submit(fn, *args, **kwargs)


@pytest.mark.parametrize(
    ("then", "failed", "not_run", "stopped"),
    [
        pytest.param("fail", 2, 0, None, id="failed shuffles count against the verdict"),
        pytest.param("cancel", 0, 2, "its executor cancelled it", id="cancelled shuffles are not run"),
    ],
)
def test_shuffles_that_fail_or_never_run_are_said(then: str, failed: int, not_run: int, stopped: str) -> None:
    with UnkindExecutor(then) as pool:
        [r] = assemble_many(["ABRACADABRA"], executor=pool, seed=1, controls=3)
    assert isinstance(r, Result)
    assert_sane(r, 3)
    assert (r.control_n, r.control_failed, r.control_not_run, r.control_stopped) == (
        1,
        failed,
        not_run,
        stopped,
    )
    # One shuffle that ran: its index is the mean; a failure holds the verdict back.
    assert r.control_mean == by_hand("ABRACADABRA", "letters", 1, 0, 1)[0] and r.control_sd is None
    assert r.control_verdict == "inconclusive" if failed else r.control_verdict in VERDICTS


def test_the_bar_counts_every_run(capsys: pytest.CaptureFixture[str]) -> None:
    list(assemble_many(["ABAB", "CDCD", ["AB", b"AB"]], jobs=1, controls=2, progress=True))
    err = capsys.readouterr().err
    assert "0/9" in err and "9/9" in err and "run/s" in err, err


@pytest.mark.parametrize(
    ("kwargs", "error", "message"),
    [
        pytest.param({"controls": -1}, ValueError, "controls must be a whole number >= 0", id="negative"),
        pytest.param({"controls": True}, TypeError, "controls must be a whole number", id="a flag"),
        pytest.param({"controls": 2, "shuffle": "words"}, ValueError, "shuffle must be one of", id="kind"),
        pytest.param({"effort": -1}, ValueError, "effort must be a number of units >= 0", id="effort"),
        pytest.param({"effort": "1"}, TypeError, "effort must be a number of units", id="effort type"),
        pytest.param(
            {"controls": 2, "alpha": 1}, ValueError, "alpha must be a number between 0 and 1", id="alpha"
        ),
        pytest.param({"alpha": "0.1"}, TypeError, "alpha must be a number between 0 and 1", id="alpha type"),
    ],
)
def test_bad_control_and_effort_options_fail_at_the_call(
    kwargs: dict[str, Any], error: Any, message: str
) -> None:
    with pytest.raises(error, match=message):
        assemble("AB", **kwargs)
    with pytest.raises(error, match=message):
        assemble_many(["AB"], **kwargs)


# Through the command line.

WORDS = ["ABRACADABRA", "MISSISSIPPI", "ABCDEFGH"]


@pytest.mark.parametrize(("fmt", "parse"), [("json", json_records), ("csv", csv_records)])
def test_json_and_csv_carry_the_controls(fmt: str, parse: Any) -> None:
    done = cli(*WORDS, "--each", "--controls", "5", "--seed", "9", "--jobs", "2", "--format", fmt)
    assert done.returncode == 0, done.stderr
    records = parse(done.stdout)
    for k, (record, word) in enumerate(zip(records, WORDS)):
        indexes = by_hand(word, "letters", 9, k, 5)
        assert record["seed"] == 9 and record["control_shuffle"] == "letters"
        assert (record["control_n"], record["control_failed"], record["control_not_run"]) == (5, 0, 0)
        assert record["control_mean"] == pytest.approx(statistics.fmean(indexes))
        assert record["control_verdict"] in VERDICTS
    # A text with no repeat cannot be shuffled into one with fewer joins: nothing sets it apart.
    assert records[2]["control_sd"] is None or records[2]["control_sd"] == 0
    assert records[2]["control_z"] is None and records[2]["control_verdict"] == "inconclusive"


def test_text_says_the_controls_in_one_line() -> None:
    done = cli("ABRACADABRA", "--controls", "10", "--seed", "1")
    assert done.returncode == 0, done.stderr
    [line] = [s for s in done.stdout.splitlines() if s.lstrip().startswith("controls:")]
    r = assemble("ABRACADABRA", seed=1, controls=10)
    assert line == (
        f"  controls: 10 letter shuffles, mean {r.control_mean:.1f} +- {r.control_sd:.1f}, "
        f"z {r.control_z:.1f}, {r.control_below:.0%} at or below; lower than its shuffles"
    )
    drawn = cli("ABRACADABRA", "--controls", "2", "--shuffle", "pairs").stdout
    assert "controls: 2 pair shuffles (seed " in drawn, "a drawn seed is shown, to repeat the run"


def test_to_frame_reads_as_the_csv_with_controls(tmp_path: Path) -> None:
    pytest.importorskip("pandas")
    (tmp_path / "in.fa").write_text(">a x\nABRACADABRA\n>b\nMISSISSIPPI\n>c\nACGT\n")
    done = cli("-f", "in.fa", "--format", "csv", "--seed", "3", "--controls", "4", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    timed = ["elapsed", "first_answer", "solver_calls"]  # the clock's, and the solver calls it times
    from_cli = motifloom.read_csv(io.StringIO(done.stdout)).drop(columns=timed)
    results = assemble_many(motifloom.read_fasta(tmp_path / "in.fa"), jobs=1, seed=3, controls=4)
    here = motifloom.to_frame(results).drop(columns=timed)
    assert from_cli.equals(here), from_cli.compare(here)
    assert str(here["control_mean"].dtype) == "Float64" and str(here["seed"].dtype) == "UInt64"
    assert here["control_n"].tolist() == [4, 4, 4]


@pytest.mark.parametrize(
    "args",
    [
        pytest.param(["--controls", "-1"], id="negative controls"),
        pytest.param(["--controls", "2", "--shuffle", "words"], id="unknown shuffle"),
        pytest.param(["--controls", "2", "--format", "dot"], id="dot has no place for them"),
        pytest.param(["--controls", "2", "--assembly"], id="not for an ensemble"),
        pytest.param(["--effort", "-1"], id="negative effort"),
        pytest.param(["--effort", "lots"], id="effort not a number"),
        pytest.param(["--controls", "2", "--alpha", "0"], id="alpha 0"),
        pytest.param(["--controls", "2", "--alpha", "1"], id="alpha 1"),
        pytest.param(["--controls", "2", "--alpha", "nan"], id="alpha not a number"),
        pytest.param(["--alpha", "0.1"], id="alpha without controls"),
        pytest.param(["--fdr"], id="fdr without controls"),
        pytest.param(["--plot-view", "difference"], id="the difference view without controls"),
    ],
)
def test_bad_options_are_one_error_line(args: list[str]) -> None:
    done = cli("ABAB", "ABAB", *args)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith("motifloom: error: ") and len(done.stderr.splitlines()) == 1, done.stderr


# Problems that each take their whole time limit, so that Ctrl-C finds the batch running.
SLOW = ["".join(random.Random(k).choices("ACGT", k=600)) for k in range(4)]


def test_ctrl_c_keeps_the_shuffles_that_finished() -> None:
    # Text, since json and csv wait for the batch's end; a budget of work and a level that 3
    # shuffles can reach, so that standard error holds the interruption alone.
    args = ["-", "--each", "--effort", "1", "--controls", "3", "--alpha", "0.25", "--jobs", "2"]
    status, out, err = run_until_first_record(
        [*args, "--targets", "none", "--no-progress"], SLOW, lambda proc: proc.send_signal(signal.SIGINT)
    )
    problems = out.split("\n\n")[: len(SLOW)]
    assert (status, [p.splitlines()[0] for p in problems]) == (
        130,
        [f"problem {k + 1}" for k in range(len(SLOW))],
    )
    assert "  controls: 3 letter shuffles (seed " in problems[0], problems[0]
    cut = [p for p in problems if "not run: Ctrl-C)" in p]
    not_run = [p for p in problems if "error:" in p]
    assert cut or not_run
    assert all("assembly index" in p for p in cut)
    assert all("error: NotRun: not run: the batch was interrupted" in p for p in not_run)
    assert err.startswith("motifloom: interrupted") and len(err.splitlines()) == 1, err


# The rank test over a batch, through the command line.

LIMITS = {
    "controls alone: a budget of work": (["--controls", "2"], DEFAULT_EFFORT, None),
    "with --timeout: its time": (["--controls", "2", "--timeout", "5"], None, 5.0),
    "with --effort: its budget": (["--controls", "2", "--effort", "0.5"], 0.5, None),
    "with --timeout none: no limit": (["--controls", "2", "--timeout", "none"], None, None),
    "without controls: the default time": ([], None, DEFAULT_TIMEOUT),
}


@pytest.mark.parametrize(("args", "effort", "timeout"), LIMITS.values(), ids=LIMITS.keys())
def test_controls_get_equal_work_unless_a_limit_is_given(args: list[str], effort: Any, timeout: Any) -> None:
    parsed = build_parser().parse_args(["AB", *args])
    settle_controls(parsed)
    parsed.timeout = DEFAULT_TIMEOUT if parsed.timeout is None and parsed.effort is None else parsed.timeout
    assert (parsed.effort, timeout_of(parsed) if parsed.timeout is not None else None) == (effort, timeout)


def test_what_the_test_cannot_do_is_said_once_a_batch() -> None:
    done = cli(*WORDS, "--each", "--controls", "3", "--timeout", "5", "--seed", "1")
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines() == [
        "motifloom: warning: with 3 shuffles the smallest p-value is 1/4: no rank test verdict at alpha"
        " 0.05 is possible below 19 shuffles",
        "motifloom: warning: --timeout limits each run by time, so the rank test depends on the machine's"
        " load; --effort gives a problem and its shuffles the same work",
    ]
    quiet = cli(*WORDS, "--each", "--controls", "3", "--alpha", "0.25", "--effort", "0.1", "--seed", "1")
    assert quiet.returncode == 0 and quiet.stderr == "", quiet.stderr


@pytest.mark.parametrize(("fmt", "parse"), [("json", json_records), ("csv", csv_records)])
@pytest.mark.parametrize("fdr", [False, True], ids=["by p", "by q"])
def test_records_carry_the_batchs_q_values(fmt: str, parse: Any, fdr: bool) -> None:
    stats = pytest.importorskip("scipy.stats")
    words = [*WORDS, "ABCABCABCABC", "ACGTACGTTTGACA"]
    asked = ["--fdr"] if fdr else []
    done = cli(
        *words, "--each", "--controls", "19", "--effort", "0.1", "--seed", "2", "--format", fmt, *asked
    )
    assert done.returncode == 0, done.stderr
    records = parse(done.stdout)
    assert [r["position"] for r in records] == list(range(len(words)))
    for side in ("lower", "higher"):
        p = [r[f"control_p_{side}"] for r in records]
        assert [r[f"control_q_{side}"] for r in records] == pytest.approx(
            stats.false_discovery_control(p).tolist()
        )
    judged = "q" if fdr else "p"
    for r in records:
        expected = (
            "lower"
            if r[f"control_{judged}_lower"] <= 0.05
            else "higher"
            if r[f"control_{judged}_higher"] <= 0.05
            else "neither"
        )
        assert r["control_test"] == expected, r
    # The records stay records: what each verdict decided goes to standard error.
    assert done.stderr.splitlines()[0].startswith(f"controls of {len(words)} problems, the index found")


def test_text_gives_each_test_as_it_comes_and_the_batch_at_its_end() -> None:
    args = ["--each", "--controls", "19", "--effort", "0.1", "--seed", "2", "--fdr", "--alpha", "0.1"]
    done = cli("ABCABCABCABC", "ABCDEFGH", *args)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    tests = [line for line in lines if line.startswith("  rank test of the index found with this budget: p ")]
    assert len(tests) == 2 and all(line.endswith("; verdict by q-value below") for line in tests)
    summary = lines[
        lines.index(
            "controls of 2 problems, the index found with this budget ranked among its"
            " shuffles' at alpha 0.1:"
        ) :
    ]
    # q = 0.05 * 2 problems / 1 below; a text of distinct letters has no shuffle with fewer joins.
    assert summary[1:] == [
        "  by p-value: 1 lower, 0 higher, 1 neither",
        "  by q-value (false discovery rate 0.1 over the batch, the verdicts given (--fdr)): 1 lower,"
        " 0 higher, 1 neither",
        "  by the proven bounds: 1 lower, 0 higher, 1 inconclusive",
        "  problem 1: lower, q 0.1",
    ]


def test_to_frame_gives_the_q_values_of_its_rows() -> None:
    pytest.importorskip("pandas")
    stats = pytest.importorskip("scipy.stats")
    frame = motifloom.to_frame(assemble_many(WORDS, jobs=1, seed=4, controls=4, effort=0.1))
    p = frame["control_p_lower"].tolist()
    assert frame["control_q_lower"].tolist() == pytest.approx(stats.false_discovery_control(p).tolist())


@pytest.mark.parametrize(("alpha", "expected"), [(0.05, "neither"), (0.25, "lower")])
def test_a_batch_takes_its_verdicts_at_its_level(alpha: float, expected: str) -> None:
    # Three shuffles put the least p at 1/4: a verdict at 0.25, none at 0.05.
    [r] = assemble_many(["ABCABCABCABC"], jobs=1, seed=2, controls=3, effort=0.1, alpha=alpha)
    assert isinstance(r, Result) and r.control_p_lower == 0.25
    assert r.control_test == expected
    assert assemble("ABCABCABCABC", seed=2, controls=3, effort=0.1, alpha=alpha).control_test == expected
