from collections.abc import Sequence

def assemble(
    targets: Sequence[bytes],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    memory: int | None = None,
) -> tuple[int, int, bool, list[tuple[int, list[tuple[bytes, int]]]], list[tuple[str, int]], str | None]: ...
