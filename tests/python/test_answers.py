"""Answers kept as json: plans as numbered rules, read back with `read_json`, checked with
`check_json` and ``motifloom --check``."""

from __future__ import annotations

import io
import json
import random
from pathlib import Path
from typing import Any

import pytest
from conftest import cli
from hypothesis import given, settings
from hypothesis import strategies as st

import motifloom
from motifloom import Failure, Join, Result, _grammar, _writers, assemble, check_json, read_json
from motifloom._grammar import Grammar

GENE = "".join(random.Random(7).choices("ACGT", k=1500))  # past what json spells out twice


def written(outcomes: list[Any], echo: str | None = None) -> str:
    """The json lines the command line writes for these outcomes (``echo`` None: --targets not given)."""
    out = io.StringIO()
    writer = _writers.JsonWriter(out, echo)
    for position, outcome in enumerate(outcomes):
        writer.write(position, None, outcome)  # type: ignore[arg-type]
    return out.getvalue()


def saved(tmp_path: Path, text: str, name: str = "answer.json") -> Path:
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return path


def test_rules_name_each_part_by_the_rule_that_built_it_even_when_hashes_clash(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    result = assemble(["ABRACADABRA", "CADABRA", "ABRA"], seed=1)
    plan = result.pathways[0].plan
    honest = Grammar.of_plan(plan, result.targets)
    monkeypatch.setattr(_grammar, "_hash", lambda text: 0)
    clashing = Grammar.of_plan(plan, result.targets)
    assert [clashing.rule(k) for k in range(1, len(plan) + 1)] == [
        honest.rule(k) for k in range(1, len(plan) + 1)
    ]
    assert tuple(clashing) == tuple(plan) == tuple(honest)


def test_products_spell_out_on_demand_from_either_end() -> None:
    text = GENE * 2
    grammar = Grammar.of_plan(assemble(text, timeout=1, seed=1).pathways[0].plan, (text,))
    top = grammar.builds(text)
    assert isinstance(top, int) and grammar.product(top) == text
    assert grammar.prefix(top, 100) == text[:100] and grammar.suffix(top, 100) == text[-100:]
    assert all(j.left + j.right == j.product for j in grammar)


@pytest.mark.parametrize(
    "problems",
    [
        pytest.param([["ABRACADABRA"]], id="one_target"),
        pytest.param([["ABAB", "AB", "XABABY"], ["Ünï Ünï"]], id="several_targets_and_problems"),
        pytest.param([["ABCD", "BCDA", "CDAB"]], id="several_pathways"),
        pytest.param([[GENE]], id="a_long_target_written_short"),
        pytest.param([["A"], ["AA"]], id="one_character"),
    ],
)
def test_read_json_gives_back_what_was_written(tmp_path: Path, problems: list[list[str]]) -> None:
    results = [assemble(p, seed=1, pathways="all" if len(p) == 3 else 1, timeout=2) for p in problems]
    text = written(results)
    back = read_json(saved(tmp_path, text))
    assert back == results
    for got, want in zip(back, results):
        assert isinstance(got, Result)
        assert got.targets == want.targets and got.stats == want.stats
        assert [tuple(p.plan) for p in got.pathways] == [tuple(p.plan) for p in want.pathways]
    if problems == [[GENE]]:
        assert GENE not in text and json.loads(text)["targets"][0].endswith("(1,500 characters)")


def test_read_json_reads_failures_and_answers_with_spelled_out_joins(tmp_path: Path) -> None:
    result = assemble("ABAB", seed=1)
    old = json.loads(written([result]))
    old["pathways"][0]["plan"] = [
        {"left": j.left, "right": j.right, "product": j.product} for j in result.pathways[0].plan
    ]
    failed = json.loads(written([Failure(0, ("AB",), "ValueError", "no room: at all")]))
    back = read_json(saved(tmp_path, json.dumps(old) + "\n" + json.dumps(failed) + "\n"))
    assert back[0] == result and tuple(back[0].pathways[0].plan) == (
        Join("A", "B", "AB"),
        Join("AB", "AB", "ABAB"),
    )
    assert back[1] == Failure(0, ("AB",), "ValueError", "no room: at all")


@given(
    targets=st.lists(st.text("ABC", min_size=1, max_size=14), min_size=1, max_size=3),
    seed=st.integers(0, 2**64 - 1),
)
@settings(max_examples=25, deadline=None)
def test_every_answer_written_reads_back_and_holds(
    tmp_path_factory: Any, targets: list[str], seed: int
) -> None:
    result = assemble(targets, seed=seed)
    path = saved(tmp_path_factory.mktemp("answer"), written([result]))
    back = read_json(path)
    assert back == [result] and isinstance(back[0], Result)
    assert tuple(back[0].pathways[0].plan) == tuple(result.pathways[0].plan)
    assert [f.holds for f in check_json(path, [targets])] == [True]


def _broken(change: str) -> Any:
    def broken(record: dict[str, Any]) -> None:
        plan = record["pathways"][0]["plan"]
        if change == "later_rule":
            plan["rules"][0][0] = 3
        elif change == "missing_rule":
            plan["rules"].pop(1)
        elif change == "rule_dropped":
            plan["rules"].pop()
            plan["targets"] = [len(plan["rules"])]
        elif change == "other_target":
            plan["targets"] = [len(plan["rules"]) - 1]
        elif change == "bound_above":
            record["lower_bound"] = record["index"] + 1
        elif change == "not_a_rule":
            plan["rules"][0] = ["AB", "C"]

    return broken


@pytest.mark.parametrize(
    ("change", "said"),
    [
        pytest.param("later_rule", "pathway 1: rule 1 uses rule 3 before it is made", id="later_rule"),
        pytest.param("missing_rule", "pathway 1: rule 2 uses rule 2 before it is made", id="missing_rule"),
        pytest.param(
            "rule_dropped", "pathway 1 has 6 rules for an index of 7", id="joins_do_not_number_the_index"
        ),
        pytest.param("other_target", "pathway 1 does not build target 1", id="plan_builds_something_else"),
        pytest.param("bound_above", "the lower bound 8 is above the index 7", id="bound_above_the_index"),
        pytest.param(
            "not_a_rule",
            "pathway 1: rule 1 has a part that is neither a letter nor a rule: 'AB'",
            id="not_a_part",
        ),
    ],
)
def test_check_finds_what_does_not_hold(tmp_path: Path, change: str, said: str) -> None:
    good = json.loads(written([assemble("ABRACADABRA", seed=1)]))
    assert check_json(saved(tmp_path, json.dumps(good) + "\n")) == [
        motifloom.Finding(1, True, "holds: the plan's 7 rules build the target; lower bound 7 <= index 7")
    ]
    _broken(change)(good)
    assert check_json(saved(tmp_path, json.dumps(good) + "\n")) == [motifloom.Finding(1, False, said)]


def test_check_compares_with_the_targets_given_not_those_written(tmp_path: Path) -> None:
    path = saved(tmp_path, written([assemble("ABRACADABRA", seed=1), assemble(GENE, seed=1, timeout=1)]))
    # The long target is written short: only the targets given can check it.
    findings = check_json(path)
    assert [f.holds for f in findings] == [True, False] and "give them" in findings[1].line
    assert [f.holds for f in check_json(path, [["ABRACADABRA"], [GENE]])] == [True, True]
    wrong = check_json(path, [["ABRACADABRX"], [GENE]])
    assert wrong[0] == motifloom.Finding(1, False, "pathway 1: rule 7 is not target 1")


@pytest.mark.parametrize(
    ("content", "status", "said"),
    [
        pytest.param(None, 0, "problem 1: holds: the plan's 7 rules build the target", id="holds"),
        pytest.param("cut", 1, "line 1 is cut short (the file ends inside it)", id="truncated"),
        pytest.param("ABRACADABRA\n", 2, "motifloom: error: ", id="not_json"),
        pytest.param('{"nodes": [1, 2]}\n', 2, "is not a motifloom answer", id="another_tools_json"),
        pytest.param("", 2, "holds no answer", id="empty"),
        pytest.param("\xff", 2, "not UTF-8", id="not_text"),
    ],
)
def test_the_check_command_says_one_line_and_its_status(
    tmp_path: Path, content: str | None, status: int, said: str
) -> None:
    good = written([assemble("ABRACADABRA", seed=1)])
    text = {None: good, "cut": good[: len(good) // 2]}.get(content, content)
    path = tmp_path / "answer.json"
    path.write_bytes(b"\xff" if content == "\xff" else str(text).encode())
    done = cli("--check", str(path), "-f", str(saved(tmp_path, "ABRACADABRA\n", "targets.txt")))
    assert done.returncode == status, done.stderr
    lines = (done.stdout + done.stderr).splitlines()
    assert len(lines) == 1 and said in lines[0] and "Traceback" not in done.stderr


def test_the_check_command_checks_a_run_of_records_against_its_fasta(tmp_path: Path) -> None:
    fasta = saved(tmp_path, ">one\nABRACADABRA\n>two\n" + GENE + "\n", "genes.fa")
    answer = tmp_path / "answer.json"
    done = cli("-f", str(fasta), "--format", "json", "--timeout", "1", "-o", str(answer), "--seed", "1")
    assert done.returncode == 0, done.stderr
    done = cli("--check", str(answer), "-f", str(fasta))
    assert done.returncode == 0 and [line.split(":")[:2] for line in done.stdout.splitlines()] == [
        ["problem 1", " holds"],
        ["problem 2", " holds"],
    ]
