from collections.abc import Callable, Sequence
from typing import TypedDict

# Each join is (target, start, split, end): targets[target][start:end] from [start:split] and [split:end].
# index_engine gives its long plan as bytes instead: those numbers in native 64-bit words.
RawPlan = list[tuple[int, int, int, int]] | bytes

class RawPathway(TypedDict):
    index: int
    reused: list[tuple[bytes, int]]  # substrings with their counts, in first-use order
    plan: RawPlan

# RunStats' fields by name, each None where it does not apply to the run.
RawStats = dict[str, int | float | None]

class RawOutcome(TypedDict):
    upper_bound: int
    lower_bound: int
    complete: bool
    pathways: list[RawPathway]
    stats: RawStats
    stopped: str | None  # "timeout", "memory" or "interrupt" when an incomplete run ended early

class RawEngineOutcome(TypedDict):
    upper_bound: int
    lower_bound: int
    optimal: bool
    index: int
    reused: list[tuple[bytes, int]]
    plan: bytes | None  # None: stopped before any pathway
    engine: str  # "sat" or "greedy"
    bound: str  # "solver", "lower bound" or "trivial"
    stats: RawStats
    stopped: str | None  # also "size": the solver's model would not fit

def assemble(
    targets: Sequence[bytes],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    memory: int | None = None,
    known_index: int | None = None,
) -> RawOutcome: ...
def index_engine(
    targets: Sequence[bytes],
    *,
    timeout: float | None = None,
    memory: int | None = None,
    threads: int = 2,
    progress: Callable[[int, int], object] | None = None,
) -> RawEngineOutcome: ...
