"""One problem: the typed result and `assemble`."""

from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass, field
from typing import Any, AnyStr, Generic, Union, overload

from . import _core

__all__ = ["DEFAULT_MEMORY", "Pathway", "Result", "RunStats", "Targets", "assemble", "prepare"]

#: Bytes a run's own structures may hold unless ``memory`` says otherwise (1 GiB).
DEFAULT_MEMORY = 2**30

Targets = Union[str, bytes, bytearray, Iterable[str], Iterable[Union[bytes, bytearray]]]


@dataclass(frozen=True)
class Pathway(Generic[AnyStr]):
    """One best way of building the targets.

    ``reused`` lists each reused substring with the number of steps that reuse it, in the order
    the pathway first uses them.
    """

    index: int
    reused: tuple[tuple[AnyStr, int], ...]


@dataclass(frozen=True)
class RunStats:
    """Counters of one search: nodes taken up, end states, filter runs, cut schemes walked, pairs
    of equal substrings looked at instead, cache use, and the most bytes the run's own structures
    held at once (an estimate, of what the ``memory`` cap bounds)."""

    nodes: int = 0
    end_states: int = 0
    filter_calls: int = 0
    schemes: int = 0
    pairs: int = 0
    cache_hits: int = 0
    cache_misses: int = 0
    peak_bytes: int = 0


@dataclass(frozen=True)
class Result(Generic[AnyStr]):
    """The outcome of one problem.

    ``index`` is the least assembly index found and ``upper_bound`` the joins needed without any
    reuse. ``pathways`` holds every best pathway found, and is empty when nothing can be reused
    (then ``index == upper_bound``). ``optimal`` is False when a timeout stopped the search: the
    index is then the best found so far and ``lower_bound`` says how far below it the true index
    could be. When ``optimal`` is True, ``lower_bound == index``. ``stats`` does not take part in
    comparisons: two runs that find the same answer are equal. ``stopped`` says why a run that
    is not optimal ended: ``"timeout"``, or ``"memory"`` when what it could not give up passed
    its memory cap; it is None for an optimal result.
    """

    targets: tuple[AnyStr, ...]
    index: int
    upper_bound: int
    lower_bound: int
    optimal: bool
    pathways: tuple[Pathway[AnyStr], ...]
    stats: RunStats = field(default_factory=RunStats, compare=False)
    stopped: str | None = None


class _Problem:
    """Targets converted for the core, with what it takes to convert the answer back."""

    __slots__ = ("alphabet", "encoded", "targets")

    def __init__(self, targets: tuple[Any, ...], encoded: list[bytes], alphabet: str | None) -> None:
        self.targets = targets
        self.encoded = encoded
        # None: the targets were bytes. Otherwise alphabet[b] is the character that byte b stands for.
        self.alphabet = alphabet


def prepare(targets: Targets) -> _Problem:
    """Check the targets and turn them into byte strings, one byte per character for str."""
    if isinstance(targets, (str, bytes, bytearray)):
        items: tuple[Any, ...] = (targets,)
    else:
        try:
            items = tuple(targets)
        except TypeError:
            kind = type(targets).__name__
            raise TypeError(f"targets must be str, bytes or an iterable of them, not {kind}") from None
    is_text = [isinstance(t, str) for t in items]
    if all(is_text):
        text: tuple[str, ...] = tuple(items)
        return _encode_text(text)
    if any(is_text):
        raise TypeError("targets mix str and bytes; give all str or all bytes")
    for t in items:
        if not isinstance(t, (bytes, bytearray)):
            raise TypeError(f"a target must be str or bytes, not {type(t).__name__}")
    return _Problem(tuple(bytes(t) for t in items), [bytes(t) for t in items], None)


_LATIN_1 = "".join(map(chr, range(256)))


def _encode_text(targets: tuple[str, ...]) -> _Problem:
    chars = sorted(set("".join(targets)))
    if len(chars) > 256:
        raise ValueError(f"targets hold {len(chars)} distinct characters; at most 256 fit one byte each")
    if not chars or ord(chars[-1]) < 256:
        # Latin-1 is already one byte per character in code point order, and keeps the core's input
        # identical to that of the same text given as bytes.
        return _Problem(targets, [t.encode("latin-1") for t in targets], _LATIN_1)
    table = {ord(c): i for i, c in enumerate(chars)}
    return _Problem(targets, [bytes(t.translate(table), "latin-1") for t in targets], "".join(chars))


RawOutcome = tuple[
    int, int, bool, list[tuple[int, list[tuple[bytes, int]]]], list[tuple[str, int]], Union[str, None]
]


def run(
    encoded: list[bytes], seed: int | None, timeout: float | None, memory: int | None = None
) -> RawOutcome:
    """The core's answer for prepared targets; plain values in and out, so it can run in any worker."""
    return _core.assemble(encoded, seed=seed, timeout=timeout, memory=memory)


def finish(problem: _Problem, raw: RawOutcome) -> Result[Any]:
    """Build the typed result, mapping substrings back to the caller's type."""
    upper, lower, complete, raw_paths, raw_stats, stopped = raw
    alphabet = problem.alphabet

    def back(s: bytes) -> Any:
        return s if alphabet is None else "".join(alphabet[b] for b in s)

    pathways = tuple(Pathway(index, tuple((back(s), n) for s, n in reused)) for index, reused in raw_paths)
    index = min((p.index for p in pathways), default=upper)
    return Result(
        targets=problem.targets,
        index=index,
        upper_bound=upper,
        lower_bound=index if complete else min(lower, index),
        optimal=complete,
        pathways=pathways,
        stats=RunStats(**dict(raw_stats)),
        stopped=stopped,
    )


def _check_options(seed: int | None, timeout: float | None) -> None:
    if seed is not None and (not isinstance(seed, int) or isinstance(seed, bool) or not 0 <= seed < 2**64):
        raise ValueError(f"seed must be an integer from 0 to 2**64 - 1, not {seed!r}")
    if timeout is not None and not (isinstance(timeout, (int, float)) and timeout >= 0):
        raise ValueError(f"timeout must be a number of seconds >= 0, not {timeout!r}")


def _check_memory(memory: int | None) -> None:
    if memory is not None and (
        not isinstance(memory, int) or isinstance(memory, bool) or not 0 < memory < 2**64
    ):
        raise ValueError(f"memory must be a whole number of bytes >= 1, not {memory!r}")


@overload
def assemble(
    targets: str | Iterable[str],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    memory: int | None = None,
) -> Result[str]: ...
@overload
def assemble(
    targets: bytes | bytearray | Iterable[bytes | bytearray],
    *,
    seed: int | None = None,
    timeout: float | None = None,
    memory: int | None = None,
) -> Result[bytes]: ...
def assemble(
    targets: Targets, *, seed: int | None = None, timeout: float | None = None, memory: int | None = None
) -> Result[Any]:
    """Find the assembly index of the targets and the best pathways that reach it.

    ``targets`` is one string or an iterable of strings, all str or all bytes; the substrings in
    the result have the same type. A str is taken character by character, so "é" is one
    character. ``seed`` makes the run reproducible; without it each run draws a fresh random
    order. ``timeout`` (seconds) stops the search early with the best found so far, marked
    ``optimal=False``. ``memory`` caps the bytes the run's own structures hold (`DEFAULT_MEMORY`,
    1 GiB, when None): what the search remembers gives way first, which costs only time; when
    what it cannot give up passes the cap, it stops like a timeout with ``stopped="memory"``.

    >>> r = assemble("ABRACADABRA", seed=1)
    >>> r.index, r.upper_bound, r.optimal
    (7, 10, True)
    >>> r.pathways[0].reused
    (('ABRA', 1),)
    >>> assemble([b"ABAB", b"AB"], seed=1).pathways
    (Pathway(index=2, reused=((b'AB', 2),)),)
    >>> assemble(["AB", b"AB"])
    Traceback (most recent call last):
    ...
    TypeError: targets mix str and bytes; give all str or all bytes
    """
    _check_options(seed, timeout)
    _check_memory(memory)
    problem = prepare(targets)
    return finish(problem, run(problem.encoded, seed, None if timeout is None else float(timeout), memory))
