"""The assembly index of strings: how few joins build them when built pieces may be reused.

`assemble` solves one problem and returns a typed `Result` (`assemble_async` awaits it);
`assemble_many` solves many, on every core or on any executor; `read_fasta` reads a sequence
file's records for it, and `to_frame` makes a pandas table of the results; `read_json` reads the
command line's json answers back and `check_json` replays their plans. `motifloom` is the
extension module's report-line function.

>>> import motifloom
>>> motifloom.assemble(["ABAB", "AB"], seed=1).index
2
"""

from __future__ import annotations

from typing import Any

from _motifloom import __version__, motifloom

from ._answers import Finding, check_json, read_json
from ._api import DEFAULT_MEMORY, StopFlag, Targets, assemble
from ._async import assemble_async
from ._batch import assemble_many
from ._compare import Comparison, compare_controls
from ._ensemble import Ensemble, EnsembleObject, assembly
from ._outcomes import Failure
from ._plot import PlotPoint, plot
from ._qvalues import with_q_values
from ._results import Join, Pathway, Plan, Record, Result, RunStats
from ._shuffle import SHUFFLES, ShuffleKind, shuffle
from ._table import read_csv, read_fasta, to_frame

__all__ = [
    "DEFAULT_MEMORY",
    "SHUFFLES",
    "Comparison",
    "Ensemble",
    "EnsembleObject",
    "Failure",
    "Finding",
    "Join",
    "Pathway",
    "Plan",
    "PlotPoint",
    "Record",
    "Result",
    "RunStats",
    "ShuffleKind",
    "StopFlag",
    "Targets",
    "__version__",
    "assemble",
    "assemble_async",
    "assemble_many",
    "assembly",
    "check_json",
    "compare_controls",
    "motifloom",
    "plot",
    "read_csv",
    "read_fasta",
    "read_json",
    "shuffle",
    "to_frame",
    "with_q_values",
]


def __getattr__(name: str) -> Any:
    # The command line's module is loaded when first asked for, as `motifloom.cli.CSV_DTYPES`.
    if name == "cli":
        import importlib

        return importlib.import_module(".cli", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
