"""A target against its shuffled controls, on hand-made intervals: the statistics of the indexes
found, and the verdict that only the bounds may give."""

from __future__ import annotations

from dataclasses import asdict
from typing import Any

import pytest

from motifloom import compare_controls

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
