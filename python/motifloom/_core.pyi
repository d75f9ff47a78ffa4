from collections.abc import Sequence

def assemble(
    targets: Sequence[bytes], *, seed: int | None = None, timeout: float | None = None
) -> tuple[int, int, bool, list[tuple[int, list[tuple[bytes, int]]]], list[tuple[str, int]]]: ...
def index_engine(
    targets: Sequence[bytes], *, timeout: float | None = None
) -> tuple[int, int, bool, int, list[tuple[bytes, int]], list[tuple[int, int, int, int]], str, str]: ...
