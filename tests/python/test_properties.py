"""Properties of the module's report and of the plans that hold for every input and every random order."""

from __future__ import annotations

import re

import pytest
from conftest import NO_PATHWAY
from hypothesis import given, settings
from hypothesis import strategies as st
from oracle import check_plan, exact_assembly_index

import _motifloom
from motifloom import assemble

HEAD = re.compile(r"Pathway ([1-9]\d*) --- Assembly Index = (0|[1-9]\d*) --- ")
# Reused texts hold no space (see TARGETS), so the first " --- " always ends one.
ENTRY = re.compile(r"([1-9]\d*) \* (.*?) --- ", re.S)
ESCAPED_BYTE = re.compile(r"\\x([0-9a-f]{2})")
ORACLE_BYTES = 8

# Few symbols, so that texts repeat: NUL, one- to four-byte characters, and in bytes targets
# bytes that are no UTF-8 at all or split a character. Spaces and backslashes stay out so that
# a line reads one way only: lines escape stray bytes as \xNN.
UNITS = ["a", "b", "\x00", "é", "€", "😀"]
TARGETS = st.one_of(
    st.lists(st.sampled_from(UNITS), max_size=6).map("".join),
    st.lists(st.sampled_from([b"a", b"\x00", b"\xc3", b"\xa9", b"\xff", b"\x80"]), max_size=8).map(b"".join),
)


def as_bytes(target: str | bytes) -> bytes:
    return target.encode() if isinstance(target, str) else target


def unescape(text: str) -> bytes:
    parts = ESCAPED_BYTE.split(text)
    return b"".join(bytes([int(part, 16)]) if i % 2 else part.encode() for i, part in enumerate(parts))


def read_line(line: str, number: int) -> tuple[int, list[tuple[int, bytes]]]:
    head = HEAD.match(line)
    assert head, line
    assert int(head.group(1)) == number, line
    entries = []
    pos = head.end()
    while pos < len(line):
        entry = ENTRY.match(line, pos)
        assert entry, line
        entries.append((int(entry.group(1)), unescape(entry.group(2))))
        pos = entry.end()
    return int(head.group(2)), entries


@settings(max_examples=150, deadline=None)
@given(st.lists(TARGETS, max_size=3).filter(lambda ts: sum(len(as_bytes(t)) for t in ts) <= 14))
def test_every_report_is_consistent_and_exact(targets: list[str | bytes]) -> None:
    raw = [as_bytes(t) for t in targets]
    upper = sum(len(t) - 1 for t in raw if len(t) >= 2)
    lines = _motifloom.motifloom(targets)

    if lines[0].startswith(NO_PATHWAY):
        assert lines == [f"{NO_PATHWAY}{upper}"]
        index = upper
    else:
        indexes = set()
        for number, line in enumerate(lines, start=1):
            index, entries = read_line(line, number)
            assert entries, line
            texts = [text for _, text in entries]
            assert len(set(texts)) == len(texts), line
            assert all(len(text) >= 2 and any(text in t for t in raw) for text in texts), line
            assert index == upper - sum(count * (len(text) - 1) for count, text in entries), line
            indexes.add(index)
        assert len(indexes) == 1, lines

    if sum(len(t) for t in raw if len(t) >= 2) <= ORACLE_BYTES:
        assert index == exact_assembly_index(raw), lines


@settings(max_examples=150, deadline=None)
@given(
    st.lists(TARGETS, min_size=1, max_size=3).filter(lambda ts: len({type(t) for t in ts}) == 1),
    st.integers(0, 2**64 - 1),
)
def test_every_plan_replays_to_the_targets_in_index_joins(targets: list[str | bytes], seed: int) -> None:
    result = assemble(targets, seed=seed)
    for pathway in result.pathways:
        joins = [(j.left, j.right, j.product) for j in pathway.plan]
        assert check_plan(result.targets, joins, pathway.index) is None, (targets, pathway.plan)
        # A reused piece is built once and then used again, as a part or as a target.
        products = [j.product for j in pathway.plan]
        for text, _ in pathway.reused:
            assert text in products, (text, products)


@pytest.mark.parametrize(
    ("targets", "plan", "index", "why"),
    [
        pytest.param(["ABAB"], [("A", "B", "AB"), ("AB", "AB", "ABAB")], 2, None, id="accepted"),
        pytest.param(
            ["ABAB"],
            [("AB", "AB", "ABAB"), ("A", "B", "AB")],
            2,
            "join 1 uses 'AB' before it is built",
            id="product_used_before_built",
        ),
        pytest.param(
            ["ABAB"],
            [("A", "B", "AB"), ("AB", "A", "ABAB")],
            2,
            "join 2: 'AB' + 'A' is not 'ABAB'",
            id="product_not_left_plus_right",
        ),
        pytest.param(
            ["ABAB"],
            [("A", "B", "AB"), ("A", "B", "AB"), ("AB", "AB", "ABAB")],
            3,
            "join 2 builds 'AB' a second time",
            id="product_built_twice",
        ),
        pytest.param(
            ["ABAB", "CD"],
            [("A", "B", "AB"), ("AB", "AB", "ABAB")],
            3,
            "'CD' is never built",
            id="missing_target",
        ),
        pytest.param(
            [b"ABC"],
            [(b"A", b"B", b"AB"), (b"B", b"C", b"BC"), (b"AB", b"C", b"ABC")],
            2,
            "3 joins for an assembly index of 2",
            id="one_join_too_many",
        ),
    ],
)
def test_the_replay_rejects_a_broken_plan(
    targets: list[str], plan: list[tuple[str, str, str]], index: int, why: str | None
) -> None:
    assert check_plan(targets, plan, index) == why
