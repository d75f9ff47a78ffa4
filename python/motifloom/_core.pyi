from collections.abc import Sequence

# Each join is (target, start, split, end): targets[target][start:end] from [start:split] and [split:end].
# index_engine gives its long plan as bytes instead: those numbers in native 64-bit words.
RawPlan = list[tuple[int, int, int, int]] | bytes
# (upper_bound, lower_bound, complete, [(index, [(substring, count), ...], plan), ...], stats, stopped)
RawOutcome = tuple[
    int, int, bool, list[tuple[int, list[tuple[bytes, int]], RawPlan]], list[tuple[str, int]], str | None
]

def assemble(
    targets: Sequence[bytes],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    memory: int | None = None,
) -> RawOutcome: ...
def index_engine(
    targets: Sequence[bytes], *, timeout: float | None = None, memory: int | None = None, threads: int = 2
) -> tuple[int, int, bool, int, list[tuple[bytes, int]], bytes, str, str, str | None]: ...
