from collections.abc import Callable, Sequence
from typing import Protocol, TypedDict

class _Flag(Protocol):
    def is_set(self) -> bool: ...

# A plan is the joins' (target, start, split, end) in native 64-bit words: targets[target][start:end]
# is joined from [start:split] and [split:end].

class RawPathway(TypedDict):
    index: int
    reused: list[tuple[bytes, int]]  # substrings with their counts, in first-use order
    plan: bytes  # (target, start, split, end) of each join in native 64-bit words

# RunStats' fields by name, each None where it does not apply to the run.
RawStats = dict[str, int | float | None]

class RawAnswer(TypedDict):
    upper_bound: int
    index: int
    lower_bound: int
    optimal: bool
    pathways: list[RawPathway]
    engine: str  # "search", "sat", "local search" or "greedy"
    bound: str  # "search", "solver", "lower bound" or "trivial"
    stopped: str | None  # why the index is not proven: "timeout", "effort", "memory", "interrupt", "size"
    listing_stopped: str | None  # why the listing of best pathways ended early, proven index or not
    stats: RawStats
    elapsed: float

class RawEngineOutcome(TypedDict):
    upper_bound: int
    lower_bound: int
    optimal: bool
    index: int
    reused: list[tuple[bytes, int]]
    plan: bytes | None  # None: stopped before any pathway
    engine: str  # "sat", "local search" or "greedy"
    bound: str  # "solver", "lower bound" or "trivial"
    stats: RawStats
    stopped: str | None  # also "size": the solver's model would not fit

def solve(
    targets: Sequence[bytes],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    memory: int | None = None,
    pathways: int | None = 1,
    index_first: bool = True,
    threads: int = 2,
    progress: Callable[[int, int], object] | None = None,
    effort: float | None = None,  # units of the run's own work, about a second each
    stop: _Flag | None = None,  # asked is_set() at every look for signals
) -> RawAnswer: ...
def index_engine(
    targets: Sequence[bytes],
    *,
    timeout: float | None = None,
    memory: int | None = None,
    threads: int = 2,
    progress: Callable[[int, int], object] | None = None,
) -> RawEngineOutcome: ...
