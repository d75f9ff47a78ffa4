"""Running the problems of the command line: each outcome paired with its entry, in input order."""

from __future__ import annotations

import dataclasses
import threading
from collections import deque
from collections.abc import Generator, Iterable, Iterator, Sized
from concurrent.futures import Executor
from typing import Any

from ._batch import _batch
from ._errors import UsageError
from ._outcomes import Failure, Outcome
from ._readers import Entry
from ._results import Record


def _no_sequence(entry: Entry) -> bool:
    return entry.id is not None and entry.targets == [""]


def _problem(entry: Entry) -> list[str] | Record:
    """What the batch takes for an entry: a record keeps its id and description."""
    if entry.id is not None and len(entry.targets) == 1:
        return Record(entry.id, entry.description or "", entry.targets[0])
    return entry.targets


class _Counted:
    """Problems whose number is known, so that the progress bar can show how many are left."""

    def __init__(self, problems: Iterator[list[str] | Record], count: int) -> None:
        self.problems, self.count = problems, count

    def __iter__(self) -> Iterator[list[str] | Record]:
        return self.problems

    def __len__(self) -> int:
        return self.count


def solve(
    entries: Iterable[Entry], count: int | None = None, **options: Any
) -> Generator[tuple[Entry, Outcome], None, None]:
    """Each entry with its outcome, in entry order. An empty FASTA record is a failure, not a
    problem to send out. Entries are read only as the batch takes them in; an error reading them
    is raised once the outcomes of the entries read before it are out. ``count``, when known, is
    how many problems the entries make, for the progress bar."""
    read: deque[Entry] = deque()  # taken by the batch, outcome not yet handed out
    unreadable: list[UsageError] = []

    def feed() -> Iterator[list[str] | Record]:
        try:
            for entry in entries:
                read.append(entry)
                if not _no_sequence(entry):
                    yield _problem(entry)
        except UsageError as exc:
            unreadable.append(exc)

    problems: Iterable[list[str] | Record] = feed()
    if isinstance(entries, Sized):
        problems = _Counted(feed(), sum(not _no_sequence(e) for e in entries))
    elif count is not None:
        problems = _Counted(feed(), count)
    outcomes = _batch(problems, **options)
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
                message = f"record {entry.id!r} has no sequence"
                yield entry, Failure(position, (), "ValueError", message, entry.id, entry.description)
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


def _refused(address: str) -> str | None:
    """Why nothing listens at a TCP scheduler's address, if that is so: a refused connection
    fails at once, where Dask's client would try again until its timeout."""
    import socket

    from distributed.comm.addressing import parse_address, parse_host_port

    try:
        scheme, location = parse_address(address)
        if scheme not in ("tcp", "tls"):
            return None
        host, port = parse_host_port(location)
    except (ValueError, TypeError):
        return None
    try:
        with socket.create_connection((host, port), timeout=CONNECT_SECONDS):
            return None
    except ConnectionRefusedError:
        return "connection refused"
    except OSError:
        return None  # the client's own attempt says what is wrong


def _quiet_dask() -> None:
    """Dask's own log lines and tracebacks (a scheduler gone, a reconnect given up) would bury the
    one line the command line says of them; its loggers are set up as it loads, each on its own."""
    import logging

    for name in list(logging.root.manager.loggerDict):
        if name.split(".")[0] in ("distributed", "tornado", "asyncio"):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def dask_executor(address: str) -> tuple[Executor, Any]:
    """An executor on the Dask scheduler at ``address``, and its client to close."""
    try:
        from distributed import Client
    except ImportError:
        raise UsageError("--scheduler needs Dask: pip install 'motifloom[dask]'") from None
    _quiet_dask()
    refused = _refused(address)
    if refused is not None:
        raise UsageError(f"cannot reach the Dask scheduler at {address}: {refused}")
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
        _quiet_dask()
        return made[0].get_executor(), made[0]
    reason = f"{failed[0]}" if failed else f"no answer as a Dask scheduler in {CONNECT_SECONDS} s"
    raise UsageError(f"cannot reach the Dask scheduler at {address}: {reason}")
