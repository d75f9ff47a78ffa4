"""A target against its shuffled controls, on hand-made intervals: the statistics of the indexes
found, the verdict that only the bounds may give, the rank test of the indexes found, and its
q-values over a batch."""

from __future__ import annotations

from dataclasses import asdict
from typing import Any

import pytest
from hypothesis import given
from hypothesis import strategies as st

from motifloom import Failure, Result, compare_controls, with_q_values

# (target's (index, lower bound), each shuffle's or None when it failed, the fields expected)
CASES = {
    "proven, every shuffle above": ((5, 5), [(9, 9)] * 20, {"n": 20, "below": 0.0, "verdict": "lower"}),
    "bounded, every shuffle's bound above": ((7, 4), [(10, 8)] * 20, {"verdict": "lower"}),
    "19 of 20 separated is 95%": ((7, 7), [(9, 8)] * 19 + [(9, 6)], {"verdict": "lower"}),
    "18 of 20 is not": ((7, 7), [(9, 8)] * 18 + [(9, 6)] * 2, {"verdict": "inconclusive"}),
    "higher": ((20, 15), [(14, 10)] * 19 + [(16, 10)], {"below": 1.0, "verdict": "higher"}),
    "a bound that only touches an index": ((15, 14), [(14, 10)] * 20, {"verdict": "inconclusive"}),
    "an index that only touches a bound": ((8, 8), [(9, 8)] * 20, {"verdict": "inconclusive"}),
    "indexes apart, bounds overlapping": (
        (7, 7),
        [(9, 5), (11, 5)] * 10,
        {"mean": 10.0, "below": 0.0, "verdict": "inconclusive"},
    ),
    "z from the indexes found": (
        (7, 7),
        [(8, 8), (10, 10), (12, 12)],
        {"mean": 10.0, "sd": 2.0, "z": -1.5, "below": 0.0, "verdict": "lower"},
    ),
    "ties count as at or below": ((10, 10), [(9, 9), (10, 10), (11, 11)], {"below": 2 / 3, "z": 0.0}),
    "no shuffle": (
        (5, 5),
        [],
        {"n": 0, "failed": 0, "mean": None, "sd": None, "z": None, "below": None, "verdict": "inconclusive"},
    ),
    "every shuffle failed": (
        (5, 5),
        [None, None],
        {"n": 0, "failed": 2, "mean": None, "sd": None, "z": None, "below": None, "verdict": "inconclusive"},
    ),
    "one shuffle: no spread": (
        (5, 5),
        [(9, 9)],
        {"n": 1, "mean": 9.0, "sd": None, "z": None, "below": 0.0, "verdict": "lower"},
    ),
    "shuffles all alike: no z": ((9, 9), [(9, 9)] * 3, {"sd": 0.0, "z": None, "below": 1.0}),
    "a failure holds the verdict back": (
        (5, 5),
        [(9, 9)] * 18 + [None] * 2,
        {"n": 18, "failed": 2, "mean": 9.0, "below": 0.0, "verdict": "inconclusive"},
    ),
    "one failure in twenty does not": ((5, 5), [(9, 9)] * 19 + [None], {"failed": 1, "verdict": "lower"}),
}


@pytest.mark.parametrize(("target", "controls", "expected"), CASES.values(), ids=CASES.keys())
def test_the_comparison(target: Any, controls: Any, expected: dict[str, Any]) -> None:
    got = asdict(compare_controls(target, iter(controls)))
    for name, value in expected.items():
        field = "control_" + name
        if isinstance(value, float):
            assert got[field] == pytest.approx(value), field
        else:
            assert got[field] == value, field


def test_any_integers_serve_and_the_fields_are_plain() -> None:
    numpy = pytest.importorskip("numpy")
    c = compare_controls((numpy.int64(5), numpy.int64(5)), [[numpy.int32(9), 8], (10, 9)])
    assert (c.control_n, c.control_mean, c.control_verdict) == (2, 9.5, "lower")
    assert all(type(v) in (int, float, str) for v in asdict(c).values())


@pytest.mark.parametrize(
    ("target", "controls", "error", "message"),
    [
        ((3, 5), [], ValueError, "the target must have 0 <= lower_bound <= index"),
        ((5, 5), [(9, 9), (3, -1)], ValueError, r"shuffle 1 must have .*, not \(3, -1\)"),
        ((5, 5), ["ab"], TypeError, "shuffle 0 must be a pair of integers"),
        ((5.0, 5), [], TypeError, "the target must be a pair of integers"),
        ((5, 5), [(True, 0)], TypeError, "shuffle 0 must be a pair of integers"),
        ((5, 5, 5), [], TypeError, "the target must be a pair of integers"),
    ],
    ids=["target's bound above", "negative bound", "text", "float", "flag", "three numbers"],
)
def test_bad_intervals_say_which(target: Any, controls: Any, error: type[Exception], message: str) -> None:
    with pytest.raises(error, match=message):
        compare_controls(target, controls)


# (target, each shuffle's interval or None, alpha, (p_lower, p_higher, verdict))
RANKED = {
    "19 shuffles all above: the least p there is": ((5, 5), [(9, 9)] * 19, 0.05, (0.05, 1.0, "lower")),
    "18 cannot reach 0.05": ((5, 5), [(9, 9)] * 18, 0.05, (1 / 19, 1.0, "neither")),
    "a tie counts against the claim": ((5, 5), [(9, 9)] * 18 + [(5, 5)], 0.05, (0.1, 1.0, "neither")),
    "higher": ((12, 12), [(9, 9)] * 19, 0.05, (1.0, 0.05, "higher")),
    "a failed shuffle counts against both": ((5, 5), [(9, 9)] * 19 + [None], 0.05, (2 / 21, 1.0, "neither")),
    "no shuffle": ((5, 5), [], 0.05, (1.0, 1.0, "neither")),
    "three shuffles reach a level of 0.25": ((5, 5), [(9, 9)] * 3, 0.25, (0.25, 1.0, "lower")),
    # The bounds overlap, so the bounds' verdict is inconclusive; the index found is what is ranked.
    "a bounded target is ranked by its index found": ((7, 3), [(9, 6)] * 19, 0.05, (0.05, 1.0, "lower")),
    "the middle of its shuffles": ((9, 9), [(8, 8), (9, 9), (10, 10)], 0.05, (0.75, 0.75, "neither")),
}


@pytest.mark.parametrize(("target", "controls", "alpha", "expected"), RANKED.values(), ids=RANKED.keys())
def test_the_rank_test(target: Any, controls: Any, alpha: float, expected: tuple[float, float, str]) -> None:
    c = compare_controls(target, controls, alpha=alpha)
    assert (c.control_p_lower, c.control_p_higher) == pytest.approx(expected[:2])
    assert c.control_test == expected[2]


@given(
    st.lists(st.integers(0, 6), min_size=1, max_size=40),
    st.integers(0, 3),
    st.sampled_from([0.05, 0.1, 0.25, 0.5]),
)
def test_every_run_taken_as_the_target_keeps_the_level(values: list[int], failed: int, alpha: float) -> None:
    # Were the target any one of N + 1 exchangeable runs, each with chance 1 / (N + 1), the test
    # may call at most alpha of those choices lower, and as many higher, whatever the ties.
    runs = len(values)
    for side in ("lower", "higher"):
        called = 0
        for k, value in enumerate(values):
            others: list[Any] = [(v, v) for v in values[:k] + values[k + 1 :]] + [None] * failed
            c = compare_controls((value, value), others, alpha=alpha)
            called += c.control_test == side
        assert called <= alpha * (runs + failed)


@pytest.mark.parametrize("alpha", [0, 1, -0.1, 1.5, float("nan"), True, "0.05"])
def test_a_level_outside_0_to_1_is_refused(alpha: Any) -> None:
    with pytest.raises((ValueError, TypeError), match="alpha must be a number between 0 and 1"):
        compare_controls((5, 5), [(9, 9)], alpha=alpha)


def _tested(p_lower: float, p_higher: float, test: str = "neither") -> Result[str]:
    return Result(
        ("A",), 1, 1, 1, True, (), control_p_lower=p_lower, control_p_higher=p_higher, control_test=test
    )


def test_q_values_are_scipys_over_the_batch_each_way() -> None:
    stats = pytest.importorskip("scipy.stats")
    p_lower = [0.01, 0.04, 0.03, 0.5, 0.05]
    p_higher = [1.0, 0.9, 0.02, 0.05, 0.6]
    batch: list[Any] = [_tested(lo, hi) for lo, hi in zip(p_lower, p_higher)]
    # Problems without a test, and failures, keep their place and take no part.
    batch.insert(2, Result(("A",), 1, 1, 1, True, ()))
    batch.append(Failure(6, ("A",), "ValueError", "no"))
    out = with_q_values(batch)
    tested = [r for r in out if isinstance(r, Result) and r.control_p_lower is not None]
    assert [r.control_q_lower for r in tested] == pytest.approx(
        stats.false_discovery_control(p_lower).tolist()
    )
    assert [r.control_q_higher for r in tested] == pytest.approx(
        stats.false_discovery_control(p_higher).tolist()
    )
    assert out[2] == batch[2] and out[-1] == batch[-1]


def test_the_verdict_comes_from_the_q_values_only_when_asked() -> None:
    batch = [_tested(0.01, 1.0, "lower"), _tested(0.04, 1.0, "lower"), _tested(0.5, 1.0)]
    # BH: q = 0.03, 0.06, 0.5.
    assert [r.control_test for r in with_q_values(batch, fdr=True)] == ["lower", "neither", "neither"]  # type: ignore[union-attr]
    assert [r.control_test for r in with_q_values(batch)] == ["lower", "lower", "neither"]  # type: ignore[union-attr]
    assert [r.control_test for r in with_q_values(batch, fdr=True, alpha=0.1)] == [
        "lower",
        "lower",
        "neither",
    ]  # type: ignore[union-attr]
