"""What a batch yields for each problem: its result, or the failure that takes its place."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Union

from ._results import Result
from ._runners import INTERRUPTED, NOT_RUN

__all__ = ["Failure", "Outcome", "interrupted", "not_run"]


@dataclass(frozen=True)
class Failure:
    """A problem of a batch that failed; it takes that problem's place and the batch goes on.

    ``position`` is the problem's place in the input, counting from 0 as Python does (the
    command line's ``position`` field is the same number); ``targets`` are the targets as given
    when they could be read, else empty; ``error`` names the exception's type and ``message``
    is its text. A problem the batch never ran has ``error="NotRun"`` and says why. ``id`` and
    ``description`` are those of the `Record` it came from, if any.
    """

    position: int
    targets: tuple[Any, ...]
    error: str
    message: str
    id: str | None = None
    description: str | None = None

    @classmethod
    def of(cls, position: int, targets: tuple[Any, ...], exc: BaseException, **names: Any) -> Failure:
        return cls(position, targets, type(exc).__name__, str(exc), **names)


Outcome = Union[Result[Any], Failure]


def interrupted(outcome: Outcome) -> bool:
    """True for an outcome that Ctrl-C stopped or kept from starting, its controls included."""
    if isinstance(outcome, Failure):
        return outcome.error == NOT_RUN and outcome.message == INTERRUPTED
    return "interrupt" in (outcome.stopped, outcome.control_stopped)


def not_run(outcome: Outcome) -> bool:
    """True for a problem the batch never ran, for whatever reason."""
    return isinstance(outcome, Failure) and outcome.error == NOT_RUN
