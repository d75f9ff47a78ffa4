"""A batch on a Dask cluster: its tasks, and the stop they share through an event on the
scheduler."""

from __future__ import annotations

import contextlib
import time
from collections.abc import Callable
from concurrent.futures import Executor, Future, InvalidStateError
from typing import TYPE_CHECKING, Any

from ._runners import NO_WORKER_SECONDS, NotRun, Task
from ._runners import _Executor as Executor_

if TYPE_CHECKING:
    from ._progress import Watch

__all__ = ["Dask"]


#: Seconds between a Dask task's looks at its batch's stop: each look is a round trip to the
#: scheduler, and the core asks far more often than that.
DASK_LOOK_SECONDS = 0.25


class _DaskStop:
    """A batch's stop as its tasks on a Dask cluster see it: an event on the scheduler, named for
    the batch. Once set it stays set."""

    def __init__(self, name: str) -> None:
        self.name = name
        self.look: list[Any] | None = None  # its entry in `_looks`, once on a worker

    def __reduce__(self) -> tuple[Any, ...]:
        return (_DaskStop, (self.name,))

    def is_set(self) -> bool:
        look = self.look
        if look is None:
            return False
        event, seen, next_look = look
        now = time.monotonic()
        if seen or now < next_look:
            return bool(seen)
        look[2] = now + DASK_LOOK_SECONDS
        with contextlib.suppress(Exception):  # out of reach: the batch's side handles that
            look[1] = bool(event.is_set())
        return bool(look[1])


# On a Dask worker, per batch: its event, whether it was seen set, and when to look again. The
# batch's tasks there share one, so that a short task costs no round trip of its own.
_looks: dict[str, list[Any]] = {}


def _dask_work(function: Callable[..., Any], *args: Any, stop: _DaskStop, **kwargs: Any) -> Any:
    look = _looks.get(stop.name)
    if look is None:
        # On the task's own thread, where the worker's client is found; the engine may poll
        # from threads of its own.
        from distributed import Event, get_client

        if len(_looks) >= 64:
            _looks.clear()  # batches long gone; a running task keeps its own entry
        event = Event(stop.name, client=get_client())  # type: ignore[no-untyped-call]
        look = _looks[stop.name] = [event, False, 0.0]
    stop.look = look
    if stop.is_set():
        return _REFUSED
    return function(*args, stop=stop, **kwargs)


#: What a Dask task answers when its batch was stopped before it started: an exception would
#: fill the workers' logs with a failure for every problem of the batch.
_REFUSED = "motifloom: not started"


def _relay(task: Future[Any]) -> Future[Any]:
    """The task's future as the batch sees it: a refused task raises NotRun, and cancelling it
    cancels the task."""
    future: Future[Any] = Future()

    def done(task: Future[Any]) -> None:
        with contextlib.suppress(InvalidStateError):  # cancelled meanwhile
            if task.cancelled():
                future.cancel()
            elif task.exception() is not None:
                future.set_exception(task.exception())
            elif task.result() == _REFUSED:
                future.set_exception(NotRun())
            else:
                future.set_result(task.result())

    def cancelled(future: Future[Any]) -> None:
        if future.cancelled():
            task.cancel()

    future.add_done_callback(cancelled)
    task.add_done_callback(done)
    return future


class Dask(Executor_):
    """On a Dask cluster: a scheduler that goes away ends the batch, and a scheduler without a
    live worker is warned of. Ctrl-C sets the batch's event on the scheduler: the running tasks
    stop with their answers, the others refuse to start."""

    cancel_ends_runs = True
    answer_within = 3.0

    def __init__(self, executor: Executor, client: Any, notice: Callable[[str], None]) -> None:
        import uuid

        super().__init__(executor)
        # Left set after Ctrl-C: a task whose future was given up on still stops soon.
        self.flag = _DaskStop(f"motifloom-stop-{uuid.uuid4().hex}")
        self.client = client
        self.notice = notice
        self.address = getattr(getattr(client, "scheduler", None), "address", None) or "its address"
        self.idle_since: float | None = None
        self.warned = False
        self.next_look = 0.0

    def lost(self) -> str | None:
        if self.client.status in ("running", "newly-created"):
            return None
        return f"lost the Dask scheduler at {self.address}"

    def submit(self, task: Task, watch: Watch | None) -> Future[Any]:
        function, args = task
        return _relay(self.executor.submit(_dask_work, function, *args, threads=self.threads, stop=self.flag))

    def interrupt(self) -> bool:
        if self.lost() is not None:
            return False
        try:
            set_event = self.client.scheduler.event_set
            self.client.sync(set_event, name=self.flag.name, callback_timeout=self.answer_within)
        except Exception:
            return False
        return True

    def check(self) -> None:
        now = time.monotonic()
        if self.warned or now < self.next_look or self.lost() is not None:
            return
        self.next_look = now + 2.0
        try:
            workers = len(self.client.nthreads())
        except Exception:
            return
        if workers:
            self.idle_since = None
        elif self.idle_since is None:
            self.idle_since = now
        elif now - self.idle_since >= NO_WORKER_SECONDS:
            self.warned = True
            self.notice(
                f"no live Dask worker at {self.address} for {NO_WORKER_SECONDS:.0f} s; "
                "the batch waits for one"
            )
