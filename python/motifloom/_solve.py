"""Running the problems of the command line: each outcome paired with its entry, in input order."""

from __future__ import annotations

import dataclasses
import threading
from collections import deque
from collections.abc import Generator, Iterable, Iterator, Sized
from concurrent.futures import Executor
from typing import Any

from ._batch import Failure, Outcome, assemble_many
from ._errors import UsageError
from ._readers import Entry


def _no_sequence(entry: Entry) -> bool:
    return entry.id is not None and entry.targets == [""]


class _Counted:
    """Problems whose number is known, so that the progress bar can show how many are left."""

    def __init__(self, problems: Iterator[list[str]], count: int) -> None:
        self.problems, self.count = problems, count

    def __iter__(self) -> Iterator[list[str]]:
        return self.problems

    def __len__(self) -> int:
        return self.count


def solve(entries: Iterable[Entry], **options: Any) -> Generator[tuple[Entry, Outcome], None, None]:
    """Each entry with its outcome, in entry order. An empty FASTA record is a failure, not a
    problem to send out. Entries are read only as the batch takes them in; an error reading them
    is raised once the outcomes of the entries read before it are out."""
    read: deque[Entry] = deque()  # taken by the batch, outcome not yet handed out
    unreadable: list[UsageError] = []

    def feed() -> Iterator[list[str]]:
        try:
            for entry in entries:
                read.append(entry)
                if not _no_sequence(entry):
                    yield entry.targets
        except UsageError as exc:
            unreadable.append(exc)

    problems: Iterable[list[str]] = feed()
    if isinstance(entries, Sized):
        problems = _Counted(feed(), sum(not _no_sequence(e) for e in entries))
    outcomes = assemble_many(problems, **options)
    try:
        held: Outcome | None = None  # the outcome of the first entry in `read` that is a problem
        position = 0
        while True:
            if not read:
                held = next(outcomes, None)  # takes in the next entries
                if not read:
                    break
            entry = read.popleft()
            if _no_sequence(entry):
                yield entry, Failure(position, (), "ValueError", f"FASTA record {entry.id!r} has no sequence")
            else:
                outcome = held if held is not None else next(outcomes)
                held = None
                if isinstance(outcome, Failure):
                    outcome = dataclasses.replace(outcome, position=position)
                yield entry, outcome
            position += 1
    finally:
        close = getattr(outcomes, "close", None)
        if close is not None:
            close()
    if unreadable:
        raise unreadable[0]


#: Seconds to wait for a Dask scheduler to answer.
CONNECT_SECONDS = 10


def dask_executor(address: str) -> tuple[Executor, Any]:
    """An executor on the Dask scheduler at ``address``, and its client to close."""
    try:
        from distributed import Client
    except ImportError:
        raise UsageError("--scheduler needs Dask: pip install 'motifloom[dask]'") from None
    # A server that accepts the connection but does not answer as a scheduler (a dashboard, say)
    # can keep the client waiting past its own timeout: the wait is on a thread with a deadline.
    made: list[Any] = []
    failed: list[BaseException] = []

    def connect() -> None:
        try:
            made.append(Client(address, timeout=f"{CONNECT_SECONDS}s"))  # type: ignore[no-untyped-call]
        except BaseException as exc:
            failed.append(exc)

    thread = threading.Thread(target=connect, name="motifloom-dask-connect", daemon=True)
    thread.start()
    thread.join(CONNECT_SECONDS + 5)
    if made:
        return made[0].get_executor(), made[0]
    reason = f"{failed[0]}" if failed else f"no answer as a Dask scheduler in {CONNECT_SECONDS} s"
    raise UsageError(f"cannot reach the Dask scheduler at {address}: {reason}")
