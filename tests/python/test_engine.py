"""assemble(..., pathways=1): the index-first engine against the exhaustive search, its pathway,
its bounds when stopped, interrupts; and how many pathways the search lists."""

from __future__ import annotations

import random
import textwrap
from typing import Any

import pytest
from conftest import assert_ctrl_c_stops, check_consistent
from hypothesis import given, settings
from hypothesis import strategies as st

from motifloom import _core, assemble

rng = random.Random(3)
LONG = "".join(rng.choice("ACGT") for _ in range(40000))


def problems(letters: int) -> st.SearchStrategy[list[str]]:
    # Commas and characters past one byte among the letters, several targets, duplicates likely.
    alphabet = (",é€" + "abcdefghijklmnopq")[:letters]
    target = st.text(alphabet=alphabet, max_size=7)
    return st.lists(target, min_size=1, max_size=3)


@settings(max_examples=60, deadline=None)
@given(data=st.data(), letters=st.integers(1, 20))
def test_engine_agrees_with_the_exhaustive_search(data: Any, letters: int) -> None:
    targets = data.draw(problems(letters))
    engine = assemble(targets, pathways=1)
    search = assemble(targets, seed=1)
    assert engine.optimal and search.optimal
    assert engine.index == search.index
    assert engine.upper_bound == search.upper_bound
    assert engine.engine in ("sat", "greedy") and engine.bound in ("solver", "lower bound")
    check_consistent(engine)


@pytest.mark.parametrize(
    ("targets", "index", "reused"),
    [
        pytest.param("ABRACADABRA", 7, (("ABRA", 1),), id="abracadabra"),
        pytest.param(["abab", "x", "abab"], 2, (("ab", 1), ("abab", 1)), id="duplicate_targets"),
        pytest.param(["a", "", "b"], 0, None, id="nothing_to_build"),
        pytest.param([b"\xff,\xff,", b",\xff"], 3, ((b"\xff,", 1),), id="bytes"),
    ],
)
def test_engine_pathway(targets: Any, index: int, reused: Any) -> None:
    r = assemble(targets, pathways=1)
    assert (r.index, r.optimal) == (index, True)
    # Without reuse the pathway is the plain joins.
    assert [(p.index, p.reused) for p in r.pathways] == [(index, reused or ())]
    check_consistent(r)


def test_engine_plan_builds_the_targets() -> None:
    targets = [b"abcabcabc", b"zabc", b"a"]
    out = _core.index_engine(targets)
    words = memoryview(out["plan"]).cast("Q").tolist()
    joins = list(zip(words[0::4], words[1::4], words[2::4], words[3::4]))
    assert out["optimal"] and out["stopped"] is None and len(joins) == out["index"] == 5
    built: set[bytes] = set()
    for target, start, split, end in joins:
        t = targets[target]
        for part in (t[start:split], t[split:end]):
            assert len(part) == 1 or part in built
        built.add(t[start:end])
    assert {t for t in targets if len(t) >= 2} <= built


@pytest.mark.parametrize(
    ("text", "limits", "stopped"),
    [
        (LONG[:300], {"timeout": 0.5}, "timeout"),
        # The solver's model for these would pass the cap, so it is not built.
        (LONG[:300], {"memory": 100_000}, "size"),
    ],
    ids=["timeout", "size"],
)
def test_stopped_engine_keeps_a_pathway_and_a_proven_bound(
    text: str, limits: dict[str, Any], stopped: str
) -> None:
    r = assemble(text, pathways=1, **limits)
    assert not r.optimal
    assert r.stopped == stopped
    assert 0 < r.lower_bound < r.index < r.upper_bound
    check_consistent(r)


def test_the_first_answer_comes_whatever_the_timeout() -> None:
    r = assemble(LONG, pathways=1, timeout=0)
    assert (r.optimal, r.stopped, r.bound) == (False, "timeout", "lower bound")
    assert len(r.pathways) == 1
    assert r.stats.first_answer is not None and r.stats.first_answer > 0
    check_consistent(r)


ENGINE_STATS = ("peak_bytes", "solver_calls", "search_moves", "first_answer")
SEARCH_STATS = ("nodes", "end_states", "filter_calls", "schemes", "pairs", "cache_hits", "cache_misses")


@pytest.mark.parametrize(
    ("pathways", "given", "empty"),
    [
        pytest.param(1, ENGINE_STATS, SEARCH_STATS, id="engine"),
        # The engine runs first, then the listing: both kinds count.
        pytest.param("all", (*SEARCH_STATS, *ENGINE_STATS), (), id="search"),
    ],
)
def test_stats_that_do_not_apply_are_none(
    pathways: Any, given: tuple[str, ...], empty: tuple[str, ...]
) -> None:
    r = assemble("ABRACADABRA" * 3, seed=1, pathways=pathways)
    assert {name: getattr(r.stats, name) is None for name in given + empty} == {
        **{name: False for name in given},
        **{name: True for name in empty},
    }
    # The search runs after the engine: its peak is the larger of theirs.
    assert r.stats.peak_bytes is not None
    assert r.stats.peak_bytes >= assemble("ABRACADABRA" * 3, pathways=1).stats.peak_bytes  # type: ignore[operator]


def test_engine_that_finishes_says_it_did_not_stop() -> None:
    r = assemble(LONG[:60], pathways=1, timeout=60)
    assert r.optimal and r.stopped is None


@pytest.mark.parametrize(
    ("pathways", "error"),
    [(0, ValueError), (-1, ValueError), (True, TypeError), (1.5, TypeError), ("some", TypeError)],
    ids=str,
)
def test_bad_pathways(pathways: Any, error: type[Exception]) -> None:
    with pytest.raises(error, match="pathways"):
        assemble("ABAB", pathways=pathways)


def test_search_lists_at_most_n_pathways() -> None:
    every = assemble("ABCDABCDBCDA", seed=1, pathways="all")
    assert len(every.pathways) >= 2
    two = assemble("ABCDABCDBCDA", seed=1, pathways=2)
    assert (two.index, two.engine, two.bound) == (every.index, "search", "search")
    assert two.pathways == every.pathways[:2]


@pytest.mark.parametrize(
    ("letters", "length"),
    [
        # Long enough to keep the greedy and the bounds busy for seconds on any machine.
        ("ACGT", 2_000_000),
        # Short, but the solver's two threads take minutes over it.
        ("ab", 192),
    ],
    ids=["greedy", "solver"],
)
def test_ctrl_c_stops_the_engine(letters: str, length: int) -> None:
    script = textwrap.dedent(
        f"""
        import random
        import motifloom
        text = "".join(random.Random(5).choices({letters!r}, k={length}))
        print("running", flush=True)
        r = motifloom.assemble(text)
        print(r.stopped)
        """
    )
    assert_ctrl_c_stops(script, settle=0.5)


def test_engine_threads_must_be_positive() -> None:
    with pytest.raises(ValueError, match="threads"):
        _core.index_engine([b"abab"], threads=0)
