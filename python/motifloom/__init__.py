"""The assembly index of strings: how few joins build them when built pieces may be reused.

`assemble` solves one problem and returns a typed `Result`; `assemble_many` solves many, on
every core or on any executor. `motifloom` is the extension module's report-line function.

>>> import motifloom
>>> motifloom.assemble(["ABAB", "AB"], seed=1).index
2
"""

from __future__ import annotations

from _motifloom import __version__, motifloom

from ._api import DEFAULT_MEMORY, Join, Pathway, Result, RunStats, Targets, assemble
from ._batch import Failure, assemble_many

__all__ = [
    "DEFAULT_MEMORY",
    "Failure",
    "Join",
    "Pathway",
    "Result",
    "RunStats",
    "Targets",
    "__version__",
    "assemble",
    "assemble_many",
    "motifloom",
]
