"""A target against its shuffled controls: where its index lies among theirs, and whether the
bounds alone settle that it is lower or higher.

>>> from motifloom import compare_controls
>>> c = compare_controls((7, 7), [(9, 9), (10, 9), (9, 8), None])
>>> c.control_n, c.control_failed, c.control_mean, c.control_below, c.control_verdict
(3, 1, 9.333333333333334, 0.0, 'inconclusive')
"""

from __future__ import annotations

import operator
import statistics
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any, Literal

__all__ = ["VERDICT_SHARE", "Comparison", "Interval", "Verdict", "compare_controls"]

#: (index, lower_bound) of one run: the joins of its best pathway and what it proved.
Interval = tuple[int, int]
Verdict = Literal["lower", "higher", "inconclusive"]
#: The share of shuffles the bounds must separate from the target for a verdict, in percent.
VERDICT_SHARE = 95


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
    """

    control_n: int
    control_failed: int
    control_mean: float | None
    control_sd: float | None
    control_z: float | None
    control_below: float | None
    control_verdict: Verdict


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


def compare_controls(target: Interval, controls: Iterable[Interval | None]) -> Comparison:
    """Compare a target's ``(index, lower_bound)`` with each shuffle's, None for a shuffle that
    failed."""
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
    return Comparison(n, len(runs) - n, mean, sd, z, below, verdict)
