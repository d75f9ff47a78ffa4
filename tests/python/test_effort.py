"""A budget of work: with a seed the same output byte for byte (but for its times), twice and on any
number of workers; alone it lifts the command line's default time limit, beside one the first to
run out stops the run."""

from __future__ import annotations

from typing import Any

import pytest
from conftest import BUDGETED, BUDGETED_PROBLEMS, DNA, cli, json_records, without_elapsed

from motifloom import cli as command_line


@pytest.mark.parametrize("fmt", ["text", "json", "csv"])
def test_a_budget_with_a_seed_gives_the_same_output_twice_and_on_any_jobs(fmt: str) -> None:
    runs = [
        cli(*BUDGETED, "--format", fmt, "--jobs", jobs, stdin=BUDGETED_PROBLEMS) for jobs in ("1", "1", "2")
    ]
    assert [r.returncode for r in runs] == [0, 0, 0], runs[0].stderr
    outputs = [without_elapsed(fmt, r.stdout) for r in runs]
    assert outputs[0] == outputs[1] == outputs[2]
    # The budget, not the end of the search, stopped the long ones.
    assert "budget of work" in cli(*BUDGETED, stdin=BUDGETED_PROBLEMS).stdout


@pytest.mark.parametrize(
    ("args", "timeout", "effort"),
    [
        pytest.param([], command_line.DEFAULT_TIMEOUT, None, id="default limit"),
        pytest.param(["--effort", "2"], None, 2.0, id="a budget alone lifts it"),
        pytest.param(["--effort", "2", "--timeout", "5"], 5.0, 2.0, id="both kept"),
        pytest.param(["--timeout", "none"], None, None, id="no limit"),
    ],
)
def test_a_budget_alone_lifts_the_default_time_limit(
    monkeypatch: pytest.MonkeyPatch, args: list[str], timeout: float | None, effort: float | None
) -> None:
    asked: dict[str, Any] = {}

    def solve(entries: Any, count: Any, **options: Any) -> Any:
        asked.update(options)
        yield from ()

    monkeypatch.setattr(command_line, "solve", solve)
    assert command_line.main(["ABAB", "--no-progress", *args]) == 0
    assert (asked["timeout"], asked["effort"]) == (timeout, effort)


@pytest.mark.parametrize(
    ("args", "stopped", "words"),
    [
        pytest.param(["--effort", "0.05", "--timeout", "60"], "effort", "budget of work", id="budget first"),
        pytest.param(
            ["--effort", "1000", "--timeout", "0.3"], "timeout", "stopped by the timeout", id="time first"
        ),
    ],
)
def test_with_both_the_first_to_run_out_stops_the_run(args: list[str], stopped: str, words: str) -> None:
    [record] = json_records(cli(DNA[0], *args, "--format", "json").stdout)
    assert (record["optimal"], record["stopped"]) == (False, stopped)
    assert words in cli(DNA[0], *args).stdout


def test_an_ensemble_under_a_budget_repeats_too() -> None:
    args = ["--assembly", DNA[0], DNA[0], DNA[1], DNA[1], "--effort", "0.05", "--seed", "2"]
    runs = [cli(*args, "--jobs", jobs) for jobs in ("1", "2")]
    assert [r.returncode for r in runs] == [0, 0], runs[0].stderr
    assert runs[0].stdout == runs[1].stdout
    assert "some indexes are only bounded" in runs[0].stdout
