"""The assembly index of strings: how few joins build them when built pieces may be reused.

`assemble` solves one problem and returns a typed `Result`; `assemble_many` solves many, on
every core or on any executor. `motifloom` is the extension module's report-line function.

>>> import motifloom
>>> motifloom.assemble(["ABAB", "AB"], seed=1).index
2
"""

from __future__ import annotations

from typing import Any

from _motifloom import __version__, motifloom

from ._api import DEFAULT_MEMORY, Join, Pathway, Result, RunStats, Targets, assemble
from ._batch import Failure, assemble_many
from ._compare import Comparison, compare_controls
from ._ensemble import Ensemble, EnsembleObject, assembly
from ._plot import PlotPoint, plot
from ._shuffle import SHUFFLES, ShuffleKind, shuffle

__all__ = [
    "DEFAULT_MEMORY",
    "SHUFFLES",
    "Comparison",
    "Ensemble",
    "EnsembleObject",
    "Failure",
    "Join",
    "Pathway",
    "PlotPoint",
    "Result",
    "RunStats",
    "ShuffleKind",
    "Targets",
    "__version__",
    "assemble",
    "assemble_many",
    "assembly",
    "compare_controls",
    "motifloom",
    "plot",
    "read_csv",
    "shuffle",
]


def read_csv(path: Any, **options: Any) -> Any:
    """The command line's csv or csv-long output as a pandas DataFrame, each column in its dtype
    and text kept as written: a substring or id such as NA, nan or null stays text, and only
    an empty cell of a number or flag is missing. ``options`` go to `pandas.read_csv`."""
    import pandas  # type: ignore[import-untyped,unused-ignore]

    from ._fields import TABLE

    numbers = {f.name: [""] for f in TABLE if f.dtype != "string"}
    dtypes = {f.name: f.dtype for f in TABLE}
    return pandas.read_csv(path, dtype=dtypes, keep_default_na=False, na_values=numbers, **options)


def __getattr__(name: str) -> Any:
    # The command line's module is loaded when first asked for, as `motifloom.cli.CSV_DTYPES`.
    if name == "cli":
        import importlib

        return importlib.import_module(".cli", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
