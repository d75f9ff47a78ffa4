"""motifloom.assemble: the typed result, str and bytes, seeds, timeouts, errors and interrupts."""

from __future__ import annotations

import dataclasses
import pickle
import random
import subprocess
import sys
import textwrap
from typing import Any

import pytest
from conftest import HUGE, assert_ctrl_c_stops, check_consistent, search_counters
from hypothesis import given, settings
from hypothesis import strategies as st
from oracle import exact_assembly_index

from motifloom import Join, Pathway, Plan, Result, RunStats, assemble


def test_result_is_frozen_and_typed() -> None:
    result = assemble("ABRACADABRA", pathways="all", seed=1)
    assert result == Result(
        targets=("ABRACADABRA",),
        index=7,
        upper_bound=10,
        lower_bound=7,
        optimal=True,
        pathways=(Pathway(7, (("ABRA", 1),)),),
    )
    assert isinstance(result.stats, RunStats)
    assert result.stats.nodes > 0
    assert 0 < result.elapsed < 60
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.index = 0  # type: ignore[misc]


@pytest.mark.parametrize(
    ("targets", "expected"),
    [
        pytest.param("ABAB", ("ABAB",), id="one_str_is_one_target"),
        pytest.param(b"ABAB", (b"ABAB",), id="one_bytes_is_one_target"),
        pytest.param(["ABAB", "AB"], ("ABAB", "AB"), id="list_of_str"),
        pytest.param((b"ABAB", bytearray(b"AB")), (b"ABAB", b"AB"), id="bytes_and_bytearray"),
        pytest.param(iter(["AB", "AB"]), ("AB", "AB"), id="iterator"),
    ],
)
def test_targets_keep_their_order_and_type(targets: Any, expected: tuple[Any, ...]) -> None:
    result = assemble(targets, pathways="all", seed=3)
    assert result.targets == expected
    kind = type(expected[0])
    assert all(type(s) is kind for p in result.pathways for s, _ in p.reused)
    assert result.pathways, "each case has a repeat to reuse"


@pytest.mark.parametrize(
    ("targets", "index", "upper", "reused"),
    [
        # As UTF-8 bytes these would be six bytes with five joins; as text they are three characters.
        pytest.param("ééé", 2, 2, None, id="two_byte_characters_count_once"),
        pytest.param(["€a€a", "b€a"], 3, 5, {"€a": 2}, id="characters_past_latin_1"),
        pytest.param("日本日本日本", 3, 5, None, id="cjk"),
        pytest.param("\x00\xff\x00\xff", 2, 3, {"\x00\xff": 1}, id="latin_1_extremes"),
    ],
)
def test_str_is_taken_by_character(
    targets: Any, index: int, upper: int, reused: dict[str, int] | None
) -> None:
    result = assemble(targets, pathways="all", seed=1)
    assert (result.index, result.upper_bound) == (index, upper)
    if reused is not None:
        assert any(dict(p.reused) == reused for p in result.pathways), result.pathways
    check_consistent(result)


def test_ascii_text_and_its_bytes_give_the_same_run() -> None:
    text = assemble(["ABRACADABRA", "CADABRA"], pathways="all", seed=11)
    raw = assemble([b"ABRACADABRA", b"CADABRA"], pathways="all", seed=11)
    decoded = tuple(Pathway(p.index, tuple((s.decode(), n) for s, n in p.reused)) for p in raw.pathways)
    assert text.pathways == decoded
    assert (text.index, text.upper_bound) == (raw.index, raw.upper_bound)


def test_too_many_distinct_characters_is_a_value_error() -> None:
    # Single characters need no join, which keeps the search trivial.
    many = [chr(0x4E00 + i) for i in range(256)]
    assert assemble(many).index == 0
    with pytest.raises(ValueError, match="257 distinct characters"):
        assemble([*many, "A"])


untyped: Any = assemble  # the calls below are wrong on purpose


@pytest.mark.parametrize(
    ("call", "error"),
    [
        pytest.param(lambda: untyped(["AB", b"AB"]), TypeError, id="mixed_str_and_bytes"),
        pytest.param(lambda: untyped([b"AB", "AB"]), TypeError, id="mixed_bytes_first"),
        pytest.param(lambda: untyped(["AB", 1]), TypeError, id="int_target"),
        pytest.param(lambda: untyped(5), TypeError, id="not_iterable"),
        pytest.param(lambda: untyped("AB", seed=-1), ValueError, id="negative_seed"),
        pytest.param(lambda: untyped("AB", seed=2**64), ValueError, id="seed_too_large"),
        pytest.param(lambda: untyped("AB", seed=1.5), TypeError, id="float_seed"),
        pytest.param(lambda: untyped("AB", seed=2.0), TypeError, id="whole_float_seed"),
        pytest.param(lambda: untyped("AB", seed=True), TypeError, id="bool_seed"),
        pytest.param(lambda: untyped("AB", timeout="1"), TypeError, id="str_timeout"),
        pytest.param(lambda: untyped("AB", timeout=-1), ValueError, id="negative_timeout"),
        pytest.param(lambda: untyped("AB", timeout=float("nan")), ValueError, id="nan_timeout"),
        pytest.param(lambda: untyped("AB", 1), TypeError, id="seed_is_keyword_only"),
        pytest.param(lambda: untyped("AB", memory=0), ValueError, id="no_memory"),
        pytest.param(lambda: untyped("AB", memory=-1), ValueError, id="negative_memory"),
        pytest.param(lambda: untyped("AB", memory=1.5e6), ValueError, id="float_memory"),
        pytest.param(lambda: untyped("AB", memory=True), ValueError, id="bool_memory"),
        pytest.param(lambda: untyped("AB", memory=2**64), ValueError, id="memory_too_large"),
    ],
)
def test_bad_arguments(call: Any, error: type[Exception]) -> None:
    with pytest.raises(error):
        call()


@pytest.mark.parametrize(
    ("call", "message"),
    [
        pytest.param(lambda: untyped(["AB", None]), "a target must be str or bytes, not None", id="none"),
        pytest.param(
            lambda: untyped([b"AB", float("nan")]),
            "a target must be str or bytes, not NaN (a missing value)",
            id="nan_after_bytes",
        ),
        pytest.param(
            lambda: untyped(None),
            "targets must be str, bytes or an iterable of them, not None",
            id="no_targets",
        ),
        pytest.param(
            lambda: untyped("AB", memory="1X"), "such as 2G, 512M or 800K, not '1X'", id="memory_unit"
        ),
        pytest.param(lambda: untyped("AB", memory="0K"), "from 1 byte", id="memory_nothing"),
        pytest.param(lambda: untyped("AB", memory=1.5e6), 'a size such as "1G"', id="memory_float"),
    ],
)
def test_refusals_name_what_they_refuse(call: Any, message: str) -> None:
    with pytest.raises((TypeError, ValueError)) as refused:
        call()
    assert message in str(refused.value)


def test_memory_takes_the_command_lines_sizes() -> None:
    # The engine's first answer needs more than a kibibyte for this: the cap stops it before it.
    capped = assemble(HUGE * 20, memory="1K")
    assert (capped.stopped, capped.pathways, capped.engine) == ("memory", (), None)


@pytest.mark.parametrize(
    ("result", "line"),
    [
        pytest.param(
            Result(("ABAB",), 2, 3, 2, True, ()), "assembly index 2, optimal (3 joins without reuse)"
        ),
        pytest.param(
            Result(("ABAB",), 9, 12, 7, False, (), stopped="interrupt"),
            "assembly index at most 9 and at least 7: stopped by Ctrl-C or its stop (12 joins without reuse)",
        ),
    ],
)
def test_a_result_reads_as_its_line_and_shows_every_field(result: Result[str], line: str) -> None:
    assert str(result) == line
    shown = repr(result)
    assert shown.startswith("Result(targets=('ABAB',), index=")
    assert all(f"{f.name}=" in shown for f in dataclasses.fields(result))


@pytest.mark.parametrize(
    ("targets", "bound"),
    [
        pytest.param([], 0, id="nothing"),
        pytest.param(["A", ""], 0, id="too_short"),
        pytest.param(["ABC", "DE"], 3, id="no_repeat"),
    ],
)
@pytest.mark.parametrize("pathways", [1, "all"])
def test_nothing_to_reuse_gives_the_plain_joins(targets: Any, bound: int, pathways: Any) -> None:
    result = assemble(targets, pathways=pathways)
    assert [(p.index, p.reused, len(p.plan)) for p in result.pathways] == [(bound, (), bound)]
    assert result.optimal
    assert result.index == result.upper_bound == result.lower_bound == bound


def test_a_seed_repeats_the_run() -> None:
    targets = ["ABCABCABCABC", "BCABCA", "CAB"]
    first = assemble(targets, pathways="all", seed=42)
    assert all(assemble(targets, pathways="all", seed=42) == first for _ in range(3))
    assert search_counters(assemble(targets, pathways="all", seed=42).stats) == search_counters(first.stats)


def test_timeout_returns_a_partial_result_marked_as_such() -> None:
    result = assemble(HUGE, pathways="all", seed=1, timeout=0.2)
    assert not result.optimal
    assert result.stopped == "timeout"
    assert result.lower_bound < result.index
    check_consistent(result)


def test_a_generous_timeout_changes_nothing() -> None:
    assert assemble("ABRACADABRA", pathways="all", seed=5, timeout=60) == assemble(
        "ABRACADABRA", pathways="all", seed=5
    )


alphabet = st.sampled_from("ABC")
small_problems = st.lists(st.text(alphabet, min_size=0, max_size=7), min_size=1, max_size=3)


@settings(max_examples=40, deadline=None)
@given(targets=small_problems, seed=st.integers(0, 2**64 - 1))
def test_timeout_zero_claims_optimal_only_when_proven(targets: list[str], seed: int) -> None:
    # A search small enough to end before its first look at the clock has proven its answer.
    result = assemble(targets, pathways="all", seed=seed, timeout=0)
    check_consistent(result)
    if result.optimal:
        assert result.index == exact_assembly_index([t.encode() for t in targets])


def test_timeout_zero_stops_a_real_search() -> None:
    assert not assemble(HUGE, pathways="all", seed=1, timeout=0).optimal


@settings(max_examples=40, deadline=None)
@given(targets=small_problems, seed=st.integers(0, 2**64 - 1))
def test_every_result_is_consistent(targets: list[str], seed: int) -> None:
    check_consistent(assemble(targets, pathways="all", seed=seed))


@settings(max_examples=30, deadline=None)
@given(targets=small_problems, seed=st.integers(0, 2**32), other=st.integers(0, 2**32))
def test_index_ignores_seed_and_spelling(targets: list[str], seed: int, other: int) -> None:
    # Renaming characters, here to ones that need a table of their own, cannot change the index.
    renamed = [t.translate({ord("A"): "ж", ord("B"): "ঙ", ord("C"): "🙂"}) for t in targets]
    plain = assemble(targets, pathways="all", seed=seed)
    fancy = assemble(renamed, pathways="all", seed=other)
    assert fancy.index == plain.index
    assert fancy.upper_bound == plain.upper_bound
    check_consistent(fancy)


def test_core_takes_bytes_only() -> None:
    from motifloom import _core

    with pytest.raises(TypeError):
        _core.solve(["AB"])  # type: ignore[list-item]
    with pytest.raises(ValueError):
        _core.solve([b"AB"], timeout=-1.0)
    out = _core.solve([b"ABAB"], seed=0, pathways=None)
    plan = out["pathways"][0].pop("plan")
    assert (out["upper_bound"], out["optimal"], out["pathways"], out["stopped"]) == (
        3,
        True,
        [{"index": 2, "reused": [(b"AB", 1)]}],
        None,
    )
    words = list(memoryview(plan).cast("Q"))
    assert len(words) == 8 and words[4:] == [0, 0, 2, 4], "two joins, the last making the target"
    assert out["lower_bound"] == 2
    assert out["stats"] is not None
    assert list(out["stats"]) == [f.name for f in dataclasses.fields(RunStats)]


def test_ctrl_c_stops_a_running_search() -> None:
    script = textwrap.dedent(
        f"""
        import motifloom
        print("running", flush=True)
        r = motifloom.assemble({HUGE!r}, pathways="all")
        print(r.stopped)
        """
    )
    assert_ctrl_c_stops(script)


# Builds a memo of tens of MiB within a second or two: a stopped search hands it to a thread of
# its own to free.
LARGE_MEMO = "".join(random.Random(11).choices("ACGT", k=56))
# The index engine spends seconds on it: its pairing, then building each product once.
MILLION = "''.join(random.Random(7).choices('ACGT', k=10**6))"


# Calls run over and over, so that the signal lands in one whatever the machine's speed; that of
# the large memo also lands where a call waits for the last one's memo to be freed.
@pytest.mark.parametrize(
    ("setup", "call", "settle"),
    [
        pytest.param(
            "",
            f"motifloom.assemble({LARGE_MEMO!r}, pathways='all', seed=1, timeout=1.0)",
            2.5,
            id="search_large_memo",
        ),
        pytest.param(f"t = {MILLION}", "motifloom.assemble(t, pathways=1)", 0.5, id="engine_pairing"),
        pytest.param(f"t = {MILLION}", "motifloom.assemble(t, pathways=1)", 1.5, id="engine_late"),
    ],
)
def test_ctrl_c_stops_each_phase(setup: str, call: str, settle: float) -> None:
    script = (
        f"import random\nimport motifloom\n{setup}\nprint('running', flush=True)\nwhile True:\n"
        f"    r = {call}\n    if 'interrupt' in (r.stopped, r.listing_stopped):\n        print('interrupt')\n"
        "        break\n"
    )
    assert_ctrl_c_stops(script, settle)


def test_a_process_ends_cleanly_while_a_large_memo_is_freed() -> None:
    """A search stopped with a large memo frees it after returning; a child forked meanwhile (as a
    batch forks its workers) and the next call still get their answers, the latter under a small
    cap, and the interpreter may exit while a memo is being freed. A budget of work, not seconds,
    makes the memo large however loaded the machine."""
    script = textwrap.dedent(
        f"""
        import os
        import motifloom
        r = motifloom.assemble({LARGE_MEMO!r}, pathways="all", seed=1, effort=2.0)
        print(r.listing_stopped, r.stats.peak_bytes > 8 << 20, flush=True)
        child = os.fork()
        if child == 0:
            os._exit(motifloom.assemble("ABRACADABRA", pathways="all", seed=1).index)
        print(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
        print(motifloom.assemble("ABRACADABRA", pathways="all", seed=1, memory=2**20).index)
        motifloom.assemble({LARGE_MEMO!r}, pathways="all", seed=1, effort=2.0)
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout.split(), done.stderr) == (0, ["effort", "True", "7", "7"], "")


@pytest.mark.parametrize(
    ("targets", "pathways"),
    [
        pytest.param(["abcabcabc", "zabc"], 1, id="engine"),
        pytest.param(["abcabcabc", "zabc"], "all", id="search"),
        pytest.param(
            ["\u03b1\u03b2\u03b3\u03b1\u03b2\u03b3", "\u03c9\u03b1\u03b2\u03b3"],
            1,
            id="engine_beyond_latin_1",
        ),
        pytest.param([b"ab\xffab\xff", b"\xffab"], "all", id="search_bytes"),
    ],
)
def test_a_plan_read_late_is_the_plan(targets: Any, pathways: Any) -> None:
    """A pathway's joins are made when first read: copies taken before that read the same plan."""
    result = assemble(targets, seed=1, pathways=pathways)
    pathway = result.pathways[0]
    pickled = pickle.loads(pickle.dumps(result))
    replaced = dataclasses.replace(pathway)
    plan = pathway.plan
    assert isinstance(plan, Plan) and len(plan) == pathway.index
    assert all(type(j) is Join for j in plan) and plan[-1] == tuple(plan)[-1] == plan[-1:][0]
    assert pickled.pathways[0].plan == plan == replaced.plan == tuple(plan)
    assert hash(plan) == hash(tuple(plan))
    assert pickled == result
    check_consistent(result)


def test_a_pathway_made_by_hand_keeps_its_plan() -> None:
    join = Join("A", "B", "AB")
    assert Pathway(1, (("AB", 1),)).plan == ()
    made = Pathway(1, (("AB", 1),), (join,), ("AB",))
    assert made.plan == (join,)
    with pytest.raises(dataclasses.FrozenInstanceError):
        made.plan = ()  # type: ignore[misc]


def shown(plan: tuple[Join[Any], ...]) -> list[str]:
    return [f"{j.left}+{j.right}={j.product}" for j in plan]


@pytest.mark.parametrize(
    ("targets", "plan"),
    [
        pytest.param(
            "ABRACADABRA",
            [
                "A+B=AB",
                "R+A=RA",
                "AB+RA=ABRA",
                "A+D=AD",
                "C+AD=CAD",
                "CAD+ABRA=CADABRA",
                "ABRA+CADABRA=ABRACADABRA",
            ],
            id="reused_piece_built_once_then_a_part_twice",
        ),
        # The targets are numbered as given, not as the core sorts them; the shorter one is reused.
        pytest.param(["XYXY", "AB", "XY"], ["A+B=AB", "X+Y=XY", "XY+XY=XYXY"], id="targets_in_any_order"),
        pytest.param(["ABAB", "ABAB"], ["A+B=AB", "AB+AB=ABAB"], id="equal_targets_built_once"),
        pytest.param(["€a€a", "b€a"], ["€+a=€a", "€a+€a=€a€a", "b+€a=b€a"], id="characters_past_latin_1"),
    ],
)
def test_plans_by_hand(targets: Any, plan: list[str]) -> None:
    result = assemble(targets, pathways="all", seed=1)
    assert sorted(shown(result.pathways[0].plan)) == sorted(plan)
    check_consistent(result)


def test_bytes_give_bytes_joins() -> None:
    [pathway] = assemble([b"AB\xffAB\xff"], seed=1).pathways
    assert pathway.plan[-1] == Join(b"AB\xff", b"AB\xff", b"AB\xffAB\xff")


# Inputs that finish in well under a second, and caps below what they hold uncapped.
FINISHING = [
    pytest.param("she sells sea shells by the sea shore", id="sentence"),
    pytest.param(["caaatgggcg", "tattgctagg", "agtgaaagcg"], id="dna"),
    pytest.param(["banana", "bandana", "cabana", "ananas"], id="words"),
]


@pytest.mark.parametrize("targets", FINISHING)
def test_a_capped_run_that_finishes_is_exact(targets: Any) -> None:
    free = assemble(targets, pathways="all", seed=3)
    assert free.optimal and free.stopped is None
    assert free.stats.peak_bytes > 0
    for share in (2, 3):
        capped = assemble(targets, pathways="all", seed=3, memory=free.stats.peak_bytes // share)
        if capped.listing_stopped is None:
            assert capped == free
            assert capped.stats.nodes >= free.stats.nodes
        else:
            # The engine may have proven the index all the same; the listing says it stopped.
            assert capped.listing_stopped == "memory"
            assert capped.stopped in (None, "memory") and capped.optimal == (capped.stopped is None)
            check_consistent(capped)


# Long inputs under a cap of a few MiB: what the run cannot give up passes the cap, and it
# stops with the best found so far instead of failing. The timeout is only a safety net.
LONG = [
    pytest.param("".join(random.Random(5).choices("ACGT", k=10_000)), id="dna_10000"),
    pytest.param("X" * 300, id="one_letter_300"),
]


@pytest.mark.parametrize("targets", LONG)
def test_a_long_run_under_a_small_cap_stops_for_memory(targets: str) -> None:
    result = assemble(targets, pathways="all", seed=1, memory=4 * 2**20, timeout=120)
    assert not result.optimal
    assert result.stopped == "memory"
    check_consistent(result)


# A run long enough that its memo fills the cap over and over: what it remembers gives way before
# the cap is reached, whatever the seed, so the cap is passed only by a run that stops for memory.
FILLING = (
    "once the boat came back across the water the people on the bank traded news for salt, "
    "and the ferryman mended his ropes while the river ran low and brown in the heat"
)


@given(seed=st.integers(0, 2**64 - 1))
@settings(max_examples=8, deadline=None)
def test_what_a_run_holds_stays_under_the_cap(seed: int) -> None:
    cap = 4 * 2**20
    # A budget of work, not seconds: a loaded machine must not stop it before the memo fills.
    result = assemble(FILLING, pathways="all", seed=seed, memory=cap, effort=1.0)
    assert result.listing_stopped in ("effort", "memory")
    if result.listing_stopped == "effort":
        assert cap // 2 < result.stats.peak_bytes <= cap
    check_consistent(result)


def test_memory_stops_are_reproducible() -> None:
    runs = [assemble(HUGE, pathways="all", seed=2, memory=2**20) for _ in range(2)]
    assert runs[0] == runs[1]
    assert runs[0].stopped == "memory"
    assert search_counters(runs[0].stats) == search_counters(runs[1].stats)
