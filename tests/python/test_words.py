"""What the outputs say: what is proven and what only bounded, a listing that stopped apart from
the index, the default time limit, counts in the singular, and long pieces cut short."""

from __future__ import annotations

import random

import pytest
from conftest import cli, csv_records, json_records

from motifloom import Pathway
from motifloom.cli import DEFAULT_TIMEOUT

# DNA far past what is proven in seconds.
DNA = "".join(random.Random(5).choices("ACGT", k=600))
# An index the engine proves at once, and a listing that a cap of 1 KiB stops at once.
# The engine proves 7 in under 3 KiB; the listing runs out of memory at once.
LISTING_STOPS = ["ABRACADABRA", "--pathways", "all", "--memory", "4K"]


@pytest.mark.parametrize(
    ("lower", "title", "words"),
    [
        pytest.param(82, "gene7", "gene7: assembly index at most 88, at least 82", id="bounded_with_id"),
        pytest.param(None, None, "assembly index 88", id="proven"),
    ],
)
def test_a_pictures_title_says_what_is_proven(lower: int | None, title: str | None, words: str) -> None:
    dot = Pathway(88, (), (), (), lower).to_dot(title)
    assert f'label="{words}   (blue' in dot


def test_a_stopped_runs_picture_is_titled_with_its_bounds_and_id() -> None:
    done = cli("-", "--format", "dot", "--timeout", "0.05", stdin=f">rec7 long one\n{DNA}\n")
    assert done.returncode == 0, done.stderr
    assert 'label="rec7: assembly index at most ' in done.stdout
    assert ", at least " in done.stdout


def test_a_proven_index_whose_listing_stopped_reads_as_proven() -> None:
    text = cli(*LISTING_STOPS).stdout.splitlines()
    assert text[1:3] == [
        "  assembly index 7, optimal (10 joins without reuse)",
        "  the listing of best pathways was stopped by the memory cap: there may be more",
    ]
    [record] = json_records(cli(*LISTING_STOPS, "--format", "json").stdout)
    [row] = csv_records(cli(*LISTING_STOPS, "--format", "csv").stdout)
    for r in (record, row):
        assert (r["optimal"], r["index"], r["lower_bound"], r["stopped"], r["listing_stopped"]) == (
            True,
            7,
            7,
            None,
            "memory",
        )


@pytest.mark.parametrize(
    ("targets", "line"),
    [
        pytest.param(["AB"], "  assembly index 1, optimal (1 join without reuse)", id="one_join"),
        pytest.param(["ABAB"], "  assembly index 2, optimal (3 joins without reuse)", id="joins"),
    ],
)
def test_counts_are_singular_when_one(targets: list[str], line: str) -> None:
    assert cli(*targets).stdout.splitlines()[1] == line


def test_the_default_time_limit_stops_a_long_problem_and_says_so() -> None:
    assert f"(default: {DEFAULT_TIMEOUT:g}; none: no limit)" in " ".join(cli("--help").stdout.split())
    done = cli(DNA)
    assert done.returncode == 0, done.stderr
    summary = done.stdout.splitlines()[1]
    assert summary.startswith("  assembly index at most ")
    assert "stopped by the default time limit of 10 s (--timeout none lifts it)" in summary


def test_timeout_none_lifts_the_limit() -> None:
    done = cli("ABRACADABRA", "--timeout", "none", "--format", "json")
    assert done.returncode == 0, done.stderr
    assert json_records(done.stdout)[0]["optimal"] is True


# A piece of 40 letters reused once, and a dozen short pieces.
LONG_PIECE = "".join(random.Random(3).choices("ACGT", k=40))
MANY = "".join(f"{a}{b}" * 3 + "|" for a in "qrstuvwxyzjk" for b in "m")


@pytest.mark.parametrize(
    ("echo", "long_piece_whole", "more"),
    [
        pytest.param("full", True, False, id="full"),
        pytest.param("short", False, True, id="short"),
        pytest.param("none", False, True, id="none"),
    ],
)
def test_targets_short_and_none_shorten_the_reused_pieces(
    echo: str, long_piece_whole: bool, more: bool
) -> None:
    done = cli(LONG_PIECE + "|" + LONG_PIECE, MANY, "--each", "--targets", echo, "--seed", "1")
    assert done.returncode == 0, done.stderr
    pieces = [line for line in done.stdout.splitlines() if line.startswith("  pathway 1: ")]
    assert (LONG_PIECE in pieces[0]) is long_piece_whole
    assert ("40 characters" in pieces[0]) is not long_piece_whole
    assert (", ... " in pieces[1] and pieces[1].endswith(" more")) is more


@pytest.mark.parametrize(
    ("args", "has_plan"), [([], False), (["--plan"], True)], ids=["without", "with_plan"]
)
def test_the_csv_carries_plans_only_with_plan(args: list[str], has_plan: bool) -> None:
    [row] = csv_records(cli("ABRACADABRA", "--format", "csv", *args).stdout)
    [pathway] = row["pathways"]
    assert ("plan" in pathway) is has_plan
    [record] = json_records(cli("ABRACADABRA", "--format", "json", *args).stdout)
    assert "plan" in record["pathways"][0], "json carries the joins always"
