"""The extension module's fixed interface: names, texts, argument handling and the report."""

from __future__ import annotations

import re
import sys
import threading
from collections.abc import Callable

import pytest
from conftest import NO_PATHWAY

import _motifloom
import motifloom

PATHWAY_LINE = re.compile(r"Pathway (\d+) --- Assembly Index = (\d+) --- (?:(\d+) \* (.*?) --- )*\Z", re.S)


def test_module_texts_say_what_a_caller_needs() -> None:
    assert _motifloom.__version__ == "0.0.1"
    assert _motifloom.motifloom.__name__ == "motifloom"
    doc = _motifloom.motifloom.__doc__ or ""
    assert doc.startswith("motifloom(arg0: List[str]) -> List[str]\n\n"), doc
    # What a caller must know: bytes, the lock it keeps, and where everything else is.
    for words in ("UTF-8", "keeps the interpreter lock", "motifloom package"):
        assert words in " ".join(doc.split()), words
    assert "motifloom.assemble" in " ".join((_motifloom.__doc__ or "").split())


def test_package_reexports_the_module() -> None:
    assert motifloom.motifloom is _motifloom.motifloom
    assert motifloom.__version__ == _motifloom.__version__


@pytest.mark.parametrize(
    ("targets", "bound"),
    [
        pytest.param([], 0, id="empty"),
        pytest.param(["A", "", "B"], 0, id="short_strings_ignored"),
        pytest.param(["ABC", "DE"], 3, id="no_reuse"),
        pytest.param(["é"], 1, id="two_byte_character"),
        pytest.param(("AB", "CD"), 2, id="tuple"),
        pytest.param([b"AB", bytearray(b"CD")], 2, id="bytes_and_bytearray"),
    ],
)
def test_no_pathway_line_gives_the_upper_bound(targets: list[str], bound: int) -> None:
    assert _motifloom.motifloom(targets) == [f"{NO_PATHWAY}{bound}"]


def test_bytes_elements_behave_like_str() -> None:
    assert _motifloom.motifloom((b"ABAB", bytearray(b"AB"))) == _motifloom.motifloom(["ABAB", "AB"])


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: _motifloom.motifloom("ABAB"), id="str"),
        pytest.param(lambda: _motifloom.motifloom(b"ABAB"), id="bytes"),
        pytest.param(lambda: _motifloom.motifloom(5), id="not_a_sequence"),
        pytest.param(lambda: _motifloom.motifloom(["AB", 1]), id="int_element"),
        pytest.param(lambda: _motifloom.motifloom(["\ud800"]), id="lone_surrogate"),
        pytest.param(lambda: _motifloom.motifloom(strings=["AB"]), id="keyword"),
        pytest.param(lambda: _motifloom.motifloom(["AB"], ["CD"]), id="two_arguments"),
        pytest.param(lambda: _motifloom.motifloom(), id="no_argument"),
        pytest.param(lambda: _motifloom.motifloom(None), id="none"),
        pytest.param(lambda: _motifloom.motifloom({"AB", "CD"}), id="set"),
        pytest.param(lambda: _motifloom.motifloom({"AB": 1}), id="dict"),
        pytest.param(lambda: _motifloom.motifloom(["AB", None]), id="none_element"),
        pytest.param(lambda: _motifloom.motifloom(["AB", ["CD"]]), id="list_element"),
        pytest.param(lambda: _motifloom.motifloom([memoryview(b"AB")]), id="memoryview_element"),
    ],
)
def test_bad_arguments_raise_type_error(call: object) -> None:
    with pytest.raises(TypeError):
        call()  # type: ignore[operator]


def test_generator_is_refused_untouched() -> None:
    # A generator is no sequence: it is refused before anything is read from it, so the caller
    # can still turn it into a list and pass that.
    targets = (t for t in ["ABAB", "CD"])
    with pytest.raises(TypeError):
        _motifloom.motifloom(targets)  # type: ignore[arg-type]
    assert _motifloom.motifloom(list(targets)) == _motifloom.motifloom(["ABAB", "CD"])


@pytest.mark.parametrize(
    ("targets", "lines"),
    [
        pytest.param(["a"] * 1_000_000, [f"{NO_PATHWAY}0"], id="million_one_byte_strings"),
        pytest.param(
            [b""] * 200_000 + ["ABAB"] + ["b"] * 200_000,
            ["Pathway 1 --- Assembly Index = 2 --- 1 * AB --- "],
            id="many_tiny_strings_and_one_target",
        ),
        pytest.param(["\0\0\0\0"], ["Pathway 1 --- Assembly Index = 2 --- 1 * \0\0 --- "], id="nul_str"),
        pytest.param([b"a\0a\0"], ["Pathway 1 --- Assembly Index = 2 --- 1 * a\0 --- "], id="nul_bytes"),
        pytest.param(
            [b"\xff\xfe\xff\xfe"],
            ["Pathway 1 --- Assembly Index = 2 --- 1 * \\xff\\xfe --- "],
            id="invalid_utf8_bytes",
        ),
    ],
)
def test_unusual_but_valid_input_gets_its_answer(targets: list[str | bytes], lines: list[str]) -> None:
    assert _motifloom.motifloom(targets) == lines


def test_callers_list_is_left_in_its_order() -> None:
    targets = ["ZZ", "ABAB", "AB"]
    _motifloom.motifloom(targets)
    assert targets == ["ZZ", "ABAB", "AB"]


def test_best_pathways_are_numbered_and_share_one_index() -> None:
    lines = _motifloom.motifloom(["ABRACADABRA"])
    assert lines
    matches = [PATHWAY_LINE.match(line) for line in lines]
    assert all(matches), lines
    assert [int(m.group(1)) for m in matches if m] == list(range(1, len(lines) + 1))
    assert {int(m.group(2)) for m in matches if m} == {7}


def test_split_characters_are_escaped_not_fatal() -> None:
    # "é" is two bytes; reusing a duplicate that ends inside it leaves stray bytes in the line.
    lines = _motifloom.motifloom([b"\xc3\xa9\xc3\xa9\xc3", b"x\xc3"])
    assert lines
    assert all(isinstance(line, str) for line in lines)
    assert any("\\x" in line or "é" in line for line in lines)
    lines = _motifloom.motifloom([b"a\xc3a\xc3"])
    assert lines == ["Pathway 1 --- Assembly Index = 2 --- 1 * a\\xc3 --- "]


def _lets_other_threads_run(call: Callable[[], object]) -> bool:
    """Whether another thread got to run while `call` ran. With a switch interval far longer than
    the call, the waiting thread can only run if the call itself lets the interpreter lock go."""
    started, go = threading.Event(), threading.Event()
    woke: list[bool] = []

    def probe() -> None:
        started.set()
        go.wait()
        woke.append(True)

    thread = threading.Thread(target=probe)
    thread.start()
    started.wait()
    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        go.set()
        call()
        ran = bool(woke)
    finally:
        sys.setswitchinterval(old)
        thread.join()
    return ran


def test_a_call_holds_the_interpreter_lock_throughout() -> None:
    target = "ab" * 12 + "ba" * 6
    assert not _lets_other_threads_run(lambda: _motifloom.motifloom([target]))
    # The package's search lets it go, which shows the probe would notice.
    assert _lets_other_threads_run(lambda: motifloom.assemble(target, seed=1))
