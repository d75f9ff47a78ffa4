"""The ensemble's Assembly against values computed by hand."""

from __future__ import annotations

import math

import pytest

from motifloom import assembly
from motifloom._ensemble import log_assembly


@pytest.mark.parametrize(
    ("objects", "value"),
    [
        # ABAB has index 2 and 3 copies, CD index 1 and one copy: e^2 (3 - 1) / 4.
        pytest.param(["ABAB", "ABAB", "ABAB", "CD"], math.e**2 * 2 / 4, id="repeats_are_copies"),
        # ABRACADABRA 7 x2, ABAB 2 x4: (e^7 * 1 + e^2 * 3) / 6.
        pytest.param({"ABRACADABRA": 2, "ABAB": 4}, (math.e**7 + 3 * math.e**2) / 6, id="counts_given"),
        pytest.param(["ABAB", "CD"], 0.0, id="no_copies_no_assembly"),
    ],
)
def test_assembly_by_hand(objects: object, value: float) -> None:
    e = assembly(objects, jobs=1)  # type: ignore[arg-type]
    assert e.exact
    assert e.low == pytest.approx(value) and e.high == e.low
    assert e.log_low == (pytest.approx(math.log(value)) if value else -math.inf)


def test_the_log_stays_finite_where_the_value_overflows() -> None:
    # e^800 passes a double's range; its log does not.
    assert log_assembly([(800, 3), (10, 2)], 5) == pytest.approx(800 + math.log(2) - math.log(5))


def test_a_bounded_index_makes_an_interval() -> None:
    text = "".join("ACGT"[(i * 7 + i // 3) % 4] for i in range(300))
    e = assembly([text, text], timeout=0.0, jobs=1)
    [o] = e.objects
    assert (o.lower_bound, o.index) == (round(e.log_low + math.log(2)), round(e.log_high + math.log(2)))
    assert e.low <= e.high


def test_copies_must_be_positive() -> None:
    with pytest.raises(ValueError, match="copies"):
        assembly({"AB": 0})


@pytest.mark.parametrize(
    ("objects", "message"),
    [
        pytest.param(["ABAB", b"ABAB", b"ABAB"], "objects mix str and bytes", id="mixed"),
        pytest.param(["ABAB", "ABAB", None], "an object must be str or bytes, not None", id="none_once"),
        pytest.param({"AB": 2, math.nan: 1}, "not NaN (a missing value)", id="nan_key"),
    ],
)
def test_objects_that_are_not_all_str_or_all_bytes_are_refused(objects: object, message: str) -> None:
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        assembly(objects)  # type: ignore[arg-type]
