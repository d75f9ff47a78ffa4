"""Properties of the module's report that hold for every input and every random order."""

from __future__ import annotations

import re

from hypothesis import given, settings
from hypothesis import strategies as st
from oracle import exact_assembly_index

import _motifloom

NO_PATHWAY = "  --- No pathway found ---  . Assembly Index = "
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
