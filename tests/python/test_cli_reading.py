"""The command line's input: read a chunk at a time, yet split, decoded and failed exactly as if
read whole; and each problem's result written before the next problem is read."""

from __future__ import annotations

import gzip
import io
import os
import select
import struct
import subprocess
import zlib
from collections.abc import Iterator
from typing import Any

import pytest
from conftest import MOTIFLOOM, json_records
from hypothesis import given, settings
from hypothesis import strategies as st

from motifloom import Failure, Result, assemble
from motifloom._errors import UsageError
from motifloom._readers import Entry, Input, _gunzip
from motifloom._solve import solve


def chunked(data: bytes, size: int) -> Iterator[bytes]:
    return (data[k : k + size] for k in range(0, len(data), size))


def one_shot(data: bytes) -> bytes | str:
    """What the whole-input reading gives: the bytes, or the error's text."""
    try:
        return gzip.decompress(data)
    except (OSError, EOFError, zlib.error) as exc:
        return f"{type(exc).__name__}: {exc}"


def streamed(data: bytes, size: int) -> bytes | str:
    try:
        return b"".join(_gunzip(chunked(data, size)))
    except (OSError, EOFError, zlib.error) as exc:
        return f"{type(exc).__name__}: {exc}"


def member(text: bytes, flags: int = 0, header_extra: bytes = b"") -> bytes:
    """A gzip member with the header flags given; `header_extra` is what those flags add."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    body = deflate.compress(text) + deflate.flush()
    head = b"\x1f\x8b\x08" + bytes([flags]) + b"\0\0\0\0\0\xff" + header_extra
    return head + body + struct.pack("<II", zlib.crc32(text), len(text))


PLAIN = gzip.compress(b"ABAB\nCDCD\n" * 50)
GZIPPED = [
    pytest.param(PLAIN, id="one_member"),
    pytest.param(PLAIN + gzip.compress(b">x\nAC\n"), id="two_members"),
    pytest.param(PLAIN + b"\0" * 5, id="zero_padding"),
    pytest.param(PLAIN + b"\0\0" + gzip.compress(b"EF\n"), id="padding_between_members"),
    pytest.param(
        member(b"AB\n", 4 | 8 | 16 | 2, b"\x03\x00xyzname\0comment\0\x12\x34"), id="all_header_flags"
    ),
    pytest.param(PLAIN + b"junk", id="garbage_after"),
    pytest.param(PLAIN + b"j", id="one_byte_after"),
    pytest.param(PLAIN[:-8] + b"\0\0\0\0" + PLAIN[-4:], id="bad_crc"),
    pytest.param(PLAIN[:-4] + b"\0\0\0\0", id="bad_length"),
    pytest.param(PLAIN[:10] + b"\xff" * 20, id="bad_deflate"),
    pytest.param(PLAIN[:2] + b"\x07" + PLAIN[3:], id="unknown_method"),
    pytest.param(member(b"AB\n", 8, b"no end to the name"), id="unended_name"),
    *(pytest.param(PLAIN[:n], id=f"cut_at_{n}") for n in (2, 5, 10, 11, 20, len(PLAIN) - 8, len(PLAIN) - 1)),
]


@pytest.mark.parametrize("size", [1, 3, 64, 1 << 20], ids=lambda n: f"chunks_of_{n}")
@pytest.mark.parametrize("data", GZIPPED)
def test_gunzip_in_chunks_agrees_with_the_one_shot_reading(data: bytes, size: int) -> None:
    assert streamed(data, size) == one_shot(data)


def whole(data: bytes) -> list[str] | str:
    """The non-blank lines that decoding the whole input gives, or the error the command line shows."""
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as exc:
        return f"cannot read x: not UTF-8 ({exc.reason} at byte {exc.start})"
    return [line for line in text.splitlines() if line.strip()]


def in_chunks(data: bytes, sizes: list[int]) -> list[str] | str:
    def raw() -> Iterator[bytes]:
        rest = data
        for size in sizes:
            if rest:
                yield rest[:size]
                rest = rest[size:]
        if rest:
            yield rest

    try:
        return list(Input("x", raw()).lines())
    except UsageError as exc:
        return str(exc)


# Every line break str.splitlines knows, "\r\n" among them, whitespace, a byte-order mark, text
# of one to four bytes a character, and bytes that are no UTF-8 or cut a character short.
PIECES = [
    *(s.encode() for s in ["\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x85", "\u2028", " ", "\t"]),
    *(s.encode() for s in ["A", "BC", "é", "€", "😀", "\ufeff"]),
    b"\xff",
    b"\xe2\x82",
    b"\xc3",
]


@settings(max_examples=300, deadline=None)
@given(
    pieces=st.lists(st.sampled_from(PIECES), max_size=30),
    sizes=st.lists(st.integers(1, 6), max_size=30),
    mark=st.booleans(),
)
def test_lines_in_chunks_agree_with_the_whole_text(pieces: list[bytes], sizes: list[int], mark: bool) -> None:
    data = (b"\xef\xbb\xbf" if mark else b"") + b"".join(pieces)
    assert in_chunks(data, sizes) == whole(data)


def records(entries: list[Entry], **options: Any) -> list[tuple[str | None, int, Any]]:
    return [
        (entry.id, outcome.position if isinstance(outcome, Failure) else -1, getattr(outcome, "index", None))
        for entry, outcome in solve(iter(entries), seed=1, **options)
    ]


EMPTY = [""]


@pytest.mark.parametrize("jobs", [1, 2])
@pytest.mark.parametrize(
    "ids",
    [
        pytest.param("a", id="one"),
        pytest.param("-a", id="empty_first"),
        pytest.param("a-", id="empty_last"),
        pytest.param("--", id="only_empty"),
        pytest.param("a--b-c", id="empty_runs_between"),
        pytest.param("abcdefghijklmnop-q", id="more_than_the_pool_holds"),
    ],
)
def test_empty_records_fail_in_their_place(ids: str, jobs: int) -> None:
    entries = [Entry(EMPTY if c == "-" else ["AB" * (k + 1)], f"{c}{k}") for k, c in enumerate(ids)]
    want = [
        (e.id, k, None) if e.targets == EMPTY else (e.id, -1, assemble(e.targets, seed=1).index)
        for k, e in enumerate(entries)
    ]
    assert records(entries, jobs=jobs) == want


def test_an_unreadable_input_fails_after_the_records_read_before_it() -> None:
    def entries() -> Iterator[Entry]:
        yield Entry(["ABAB"], "a")
        yield Entry(EMPTY, "b")
        raise UsageError("cannot read x: not UTF-8")

    got = []
    with pytest.raises(UsageError, match="not UTF-8"):
        for entry, outcome in solve(entries(), jobs=1, seed=1):
            got.append((entry.id, isinstance(outcome, Result)))
    assert got == [("a", True), ("b", False)]


def test_the_first_result_comes_before_the_next_problem_is_read() -> None:
    def entries() -> Iterator[Entry]:
        yield Entry(["ABAB"], "a")
        raise AssertionError("the second problem was read before the first result")

    outcomes = solve(entries(), jobs=1, seed=1)
    entry, outcome = next(outcomes)
    assert (entry.id, getattr(outcome, "index", None)) == ("a", 2)
    outcomes.close()


def read_line(stream: Any, seconds: float = 60) -> bytes:
    """A line of `stream`, or a failure if none comes in `seconds`."""
    ready, _, _ = select.select([stream], [], [], seconds)
    assert ready, "no line came"
    return bytes(stream.readline())


def gzipped_in_parts(*parts: bytes) -> list[bytes]:
    """A gzip stream cut where each part ends, each flushed so that it can be read on its own."""
    buffer = io.BytesIO()
    out = []
    with gzip.GzipFile(fileobj=buffer, mode="wb") as stream:
        for part in parts:
            stream.write(part)
            stream.flush()
            out.append(buffer.getvalue())
            buffer.seek(0)
            buffer.truncate()
    out[-1] += buffer.getvalue()
    return out


FIRST, REST = b">one\nABAB\n>two\n", b"CDCD\n>three\nEFEF\n"


@pytest.mark.parametrize(
    ("args", "parts"),
    [
        pytest.param(["--fasta"], [FIRST, REST], id="fasta"),
        pytest.param(["--each"], [b"ABAB\n", b"CDCD\nEFEF\n"], id="lines"),
        pytest.param(["--fasta"], gzipped_in_parts(FIRST, REST), id="gzipped_fasta"),
    ],
)
def test_a_result_is_written_while_the_input_is_still_open(args: list[str], parts: list[bytes]) -> None:
    proc = subprocess.Popen(
        [*MOTIFLOOM, *args, "-", "--jobs", "1", "--format", "json", "--seed", "1"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    assert proc.stdin is not None and proc.stdout is not None
    try:
        os.write(proc.stdin.fileno(), parts[0])
        # The rest of the input is not yet written: the first result cannot wait for it.
        first = read_line(proc.stdout)
        rest, err = proc.communicate(parts[1], timeout=60)
    finally:
        proc.kill()
    assert (proc.returncode, err) == (0, b"")
    assert [r["index"] for r in json_records((first + rest).decode())] == [2, 2, 2]
