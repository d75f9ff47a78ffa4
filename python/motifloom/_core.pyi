from collections.abc import Sequence

# (upper_bound, lower_bound, complete, [(index, [(substring, count), ...]), ...], [(counter, value), ...])
RawOutcome = tuple[int, int, bool, list[tuple[int, list[tuple[bytes, int]]]], list[tuple[str, int]]]

def assemble(
    targets: Sequence[bytes], *, seed: int | None = None, timeout: float | None = None
) -> RawOutcome: ...
