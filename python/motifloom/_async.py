"""`assemble` as a coroutine, for code that runs on an event loop."""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any, overload

from ._api import Pathways, StopFlag, Targets, assemble, check_stop
from ._compare import ALPHA
from ._results import Result
from ._shuffle import ShuffleKind

__all__ = ["assemble_async"]


class _Either:
    """Set once any of its flags is."""

    def __init__(self, *flags: StopFlag) -> None:
        self.flags = flags

    def is_set(self) -> bool:
        return any(flag.is_set() for flag in self.flags)


@overload
async def assemble_async(
    targets: str | Iterable[str],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Result[str]: ...
@overload
async def assemble_async(
    targets: bytes | bytearray | Iterable[bytes | bytearray],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Result[bytes]: ...
async def assemble_async(
    targets: Targets,
    *,
    seed: int | None = None,
    timeout: float | None = None,
    pathways: Pathways = 1,
    memory: int | str | None = None,
    effort: float | None = None,
    controls: int = 0,
    shuffle: ShuffleKind = "letters",
    alpha: float = ALPHA,
    stop: StopFlag | None = None,
) -> Result[Any]:
    """`assemble` as a coroutine: the run goes on a thread of the event loop's default executor,
    so the loop goes on meanwhile. Cancelling the task that awaits it stops the run; the
    CancelledError passes on once the run has let go of its thread.

    >>> import asyncio
    >>> asyncio.run(assemble_async("ABRACADABRA", seed=1)).index
    7
    """
    import asyncio
    import functools
    import threading

    check_stop(stop)
    cancelled = threading.Event()
    flag: StopFlag = cancelled if stop is None else _Either(stop, cancelled)
    call = functools.partial(
        assemble,
        targets,
        seed=seed,
        timeout=timeout,
        pathways=pathways,
        memory=memory,
        effort=effort,
        controls=controls,
        shuffle=shuffle,
        alpha=alpha,
        stop=flag,
    )
    running = asyncio.get_running_loop().run_in_executor(None, call)
    try:
        return await asyncio.shield(running)
    except asyncio.CancelledError:
        cancelled.set()
        # A run left going would hold a thread of the executor, and its memory, for nothing.
        await asyncio.wait([running])
        if not running.cancelled():
            running.exception()  # what it raised as it stopped is of no use now
        raise
