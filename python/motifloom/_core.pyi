from collections.abc import Sequence

# Each join is (target, start, split, end): targets[target][start:end] from [start:split] and [split:end].
RawPlan = list[tuple[int, int, int, int]]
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
) -> tuple[
    int, int, bool, int, list[tuple[bytes, int]], list[tuple[int, int, int, int]], str, str, str | None
]: ...
