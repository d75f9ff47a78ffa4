"""A target against its shuffled controls: where its index lies among theirs, whether the
bounds alone settle that it is lower or higher, and the rank test of the index found.

>>> from motifloom import compare_controls
>>> c = compare_controls((7, 7), [(9, 9), (10, 9), (9, 8), None])
>>> c.control_n, c.control_failed, c.control_mean, c.control_below, c.control_verdict
(3, 1, 9.333333333333334, 0.0, 'inconclusive')
>>> c.control_p_lower, c.control_p_higher, c.control_test
(0.4, 1.0, 'neither')
"""

from __future__ import annotations

import operator
import statistics
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any, Literal

__all__ = [
    "ALPHA",
    "VERDICT_SHARE",
    "Comparison",
    "Interval",
    "TestVerdict",
    "Verdict",
    "check_alpha",
    "compare_controls",
    "rank_verdict",
]

#: (index, lower_bound) of one run: the joins of its best pathway and what it proved.
Interval = tuple[int, int]
Verdict = Literal["lower", "higher", "inconclusive"]
#: The share of shuffles the bounds must separate from the target for a verdict, in percent.
VERDICT_SHARE = 95
TestVerdict = Literal["lower", "higher", "neither"]
#: The level the rank test's verdict is taken at unless told otherwise.
ALPHA = 0.05


@dataclass(frozen=True)
class Comparison:
    """The controls of one problem.

    ``control_n`` counts the shuffles that gave an index, ``control_failed`` those that did not;
    mean, sd (the sample's, over n - 1), z and the share at or below the target's index are over
    the n, and None where they do not exist: with no shuffle, with one (sd and z), or with
    shuffles that all share one index (z). The verdict reads only the bounds: "lower" when the
    target's index is below the lower bound of at least 95% of all shuffles run, "higher" when its
    lower bound is above the index of at least 95% of them, else "inconclusive"; a failed shuffle
    counts against both, and with no shuffle the verdict is inconclusive.

    The rank test reads the indexes found instead, one statistic computed alike on the target and
    on each shuffle, so it tests the index found with the run's budget, not the true index: were
    the target one more draw of its shuffles' kind, its rank among the N + 1 runs would be
    uniform. ``control_p_lower`` is (1 + the shuffles at or below the target's index) / (N + 1),
    ``control_p_higher`` the same at or above; ties and failed shuffles count against the claim,
    and N counts every shuffle run, so with none both are 1. ``control_test`` is "lower" when
    ``control_p_lower`` is at most ``alpha``, "higher" when ``control_p_higher`` is, else
    "neither".
    """

    control_n: int
    control_failed: int
    control_mean: float | None
    control_sd: float | None
    control_z: float | None
    control_below: float | None
    control_verdict: Verdict
    control_p_lower: float = 1.0
    control_p_higher: float = 1.0
    control_test: TestVerdict = "neither"


def check_alpha(alpha: Any) -> float:
    """The level of the rank test, refused unless a number strictly between 0 and 1."""
    if isinstance(alpha, bool) or not isinstance(alpha, (int, float)):
        raise TypeError(f"alpha must be a number between 0 and 1, not {type(alpha).__name__}")
    if not 0 < alpha < 1:
        raise ValueError(f"alpha must be a number between 0 and 1 (both excluded), not {alpha!r}")
    return float(alpha)


def rank_verdict(lower: float | None, higher: float | None, alpha: float = ALPHA) -> TestVerdict:
    """The verdict of the rank test from its two one-sided p-values (or q-values) at ``alpha``."""
    if lower is not None and lower <= alpha:
        return "lower"
    if higher is not None and higher <= alpha:
        return "higher"
    return "neither"


def _interval(what: str, value: Any) -> Interval:
    # Any integers, numpy's and pandas' too, but not flags or floats.
    try:
        if isinstance(value, (str, bytes)) or len(value) != 2 or any(isinstance(v, bool) for v in value):
            raise TypeError
        index, lower = operator.index(value[0]), operator.index(value[1])
    except TypeError:
        raise TypeError(f"{what} must be a pair of integers (index, lower_bound), not {value!r}") from None
    if not 0 <= lower <= index:
        raise ValueError(f"{what} must have 0 <= lower_bound <= index, not {value!r}")
    return index, lower


def compare_controls(
    target: Interval, controls: Iterable[Interval | None], *, alpha: float = ALPHA
) -> Comparison:
    """Compare a target's ``(index, lower_bound)`` with each shuffle's, None for a shuffle that
    failed; ``alpha`` is the level of the rank test's verdict."""
    alpha = check_alpha(alpha)
    index, lower = _interval("the target", target)
    runs = list(controls)
    found = [_interval(f"shuffle {i}", c) for i, c in enumerate(runs) if c is not None]
    indexes = [i for i, _ in found]
    n = len(found)

    mean = statistics.fmean(indexes) if n else None
    sd = statistics.stdev(indexes) if n > 1 else None
    z = (index - mean) / sd if mean is not None and sd else None
    below = sum(i <= index for i in indexes) / n if n else None

    # Counted over every shuffle run, so failures can only hold a verdict back.
    separated_below = sum(index < c_lower for _, c_lower in found)
    separated_above = sum(lower > c_index for c_index, _ in found)
    verdict: Verdict = "inconclusive"
    if n and separated_below * 100 >= VERDICT_SHARE * len(runs):
        verdict = "lower"
    elif n and separated_above * 100 >= VERDICT_SHARE * len(runs):
        verdict = "higher"
    # A failed shuffle could have been anywhere, so it is counted as tying the target each way.
    failed = len(runs) - n
    p_lower = (1 + sum(i <= index for i in indexes) + failed) / (len(runs) + 1)
    p_higher = (1 + sum(i >= index for i in indexes) + failed) / (len(runs) + 1)
    test = rank_verdict(p_lower, p_higher, alpha)
    return Comparison(n, failed, mean, sd, z, below, verdict, p_lower, p_higher, test)
