"""Results as tables: the records of a sequence file in, a pandas DataFrame out."""

from __future__ import annotations

import os
from collections.abc import Iterable
from typing import Any

from ._errors import UsageError
from ._fields import FIELDS, TABLE
from ._outcomes import Outcome
from ._readers import read_sequences
from ._results import Record

__all__ = ["read_csv", "read_fasta", "to_frame"]

PANDAS_NEEDED = "this needs pandas: pip install 'motifloom[pandas]'"


def _pandas() -> Any:
    try:
        import pandas  # type: ignore[import-untyped,unused-ignore]
    except ImportError:
        raise ImportError(PANDAS_NEEDED) from None
    return pandas


def read_fasta(path: str | os.PathLike[str], *, keep_case: bool = False) -> list[Record]:
    """The records of a FASTA or FASTQ file, gzipped or not, told by its content: each a `Record`
    with the header's first word as ``id``, the rest as ``description``, and the letters as
    ``sequence``, in upper case unless ``keep_case`` (soft-masked repeats are the same letters).
    ValueError for a file that is neither, or is broken."""
    path = os.fspath(path)
    os.stat(path)  # a missing file raises as open would
    try:
        return [
            Record(e.id or "", e.description or "", e.targets[0]) for e in read_sequences(path, keep_case)
        ]
    except UsageError as exc:
        raise ValueError(str(exc)) from None


def to_frame(results: Iterable[Outcome], *, targets: str = "full", plan: bool = False) -> Any:
    """A pandas DataFrame of the outcomes of `assemble` or `assemble_many`, one row a problem, with
    the columns and dtypes of the command line's csv: a `Failure` is a row with its error and
    empty numbers, and whole numbers stay whole (``Int64``). ``targets`` ("full", "short" or
    "none") and ``plan`` shape the targets and pathways columns as ``--targets`` and ``--plan`` do.
    The results' q-values, when they have p-values but no q-values yet (as `assemble_many` yields
    them), are those of the rank test over the frame's rows, as `with_q_values` gives them.
    Needs pandas (``pip install 'motifloom[pandas]'``)."""
    pandas = _pandas()
    from ._qvalues import with_q_values
    from ._writers import record

    given = list(results)
    if any(_untested(o) for o in given):
        given = with_q_values(given)
    rows = []
    for position, outcome in enumerate(given):
        values = record(getattr(outcome, "position", position), outcome, targets, None, plan)
        rows.append({name: _cell(value) for name, value in values.items()})
    columns = [f.name for f in FIELDS]
    frame = pandas.DataFrame(rows, columns=columns)
    return frame.astype({f.name: f.dtype for f in FIELDS})


def _untested(outcome: Outcome) -> bool:
    return getattr(outcome, "control_p_lower", None) is not None and outcome.control_q_lower is None  # type: ignore[union-attr]


def _cell(value: Any) -> Any:
    import json

    return json.dumps(value, ensure_ascii=False) if isinstance(value, list) else value


def read_csv(path: Any, **options: Any) -> Any:
    """The command line's csv or csv-long output as a pandas DataFrame, each column in its dtype
    and text kept as written: a substring or id such as NA, nan or null stays text, and only
    an empty cell of a number, flag or word (``stopped``, ``engine``, ``error``, ...) is missing,
    as in `to_frame`. ``options`` go to `pandas.read_csv`."""
    pandas = _pandas()
    # Numbers, flags and words are never empty when present: an empty cell is a missing value.
    words = (
        "stopped",
        "listing_stopped",
        "engine",
        "bound",
        "error",
        *(f.name for f in TABLE if f.name.startswith("control_")),
    )
    numbers = {f.name: [""] for f in TABLE if f.dtype != "string" or f.name in words}
    dtypes = {f.name: f.dtype for f in TABLE}
    return pandas.read_csv(path, dtype=dtypes, keep_default_na=False, na_values=numbers, **options)
