"""The Assembly of an ensemble of objects with copy numbers, from each object's assembly index."""

from __future__ import annotations

import math
from collections import Counter
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import Any

from ._batch import assemble_many
from ._outcomes import Failure
from ._results import Record
from ._words import kind_of

__all__ = ["Ensemble", "EnsembleObject", "assembly", "ensemble_of", "log_assembly"]


@dataclass(frozen=True)
class EnsembleObject:
    """One distinct object: its text, its copies, and its assembly index with what is proven of
    it. An object with one copy adds nothing to A and is not solved: its index is None. ``ids``
    are those of the records that hold it, if it came from records."""

    text: Any
    copies: int
    index: int | None
    lower_bound: int | None
    optimal: bool
    ids: tuple[str, ...] = ()


@dataclass(frozen=True)
class Ensemble:
    """The Assembly A of an ensemble, sum over distinct objects of e^a (n - 1) / N with a an
    object's assembly index, n its copies and N all copies.

    Where an index is only bounded, A lies between ``low`` (every index at its proven lower
    bound) and ``high`` (at the best found); they are equal when every index is proven.
    ``log_low`` and ``log_high`` are their natural logs, which stay finite where e^a overflows
    a float (a of about 710 and more); A of an ensemble without repeated objects is 0, its log
    -inf.
    """

    low: float
    high: float
    log_low: float
    log_high: float
    total: int  # N, all copies
    objects: tuple[EnsembleObject, ...]

    @property
    def exact(self) -> bool:
        return all(o.optimal for o in self.objects if o.index is not None)


def log_assembly(indexes_and_copies: Iterable[tuple[int, int]], total: int) -> float:
    """ln A for objects given as (assembly index, copies), without overflow.

    >>> round(log_assembly([(3, 2), (1, 1)], 3), 6) == round(3 - math.log(3), 6)
    True
    >>> log_assembly([(5, 1)], 1)
    -inf
    """
    terms = [a + math.log(n - 1) for a, n in indexes_and_copies if n > 1]
    if not terms or total <= 0:
        return -math.inf
    top = max(terms)
    return top + math.log(math.fsum(math.exp(t - top) for t in terms)) - math.log(total)


def _exp(log: float) -> float:
    try:
        return math.exp(log)
    except OverflowError:
        return math.inf


def assembly(
    objects: Iterable[Any] | Mapping[Any, int],
    *,
    timeout: float | None = None,
    memory: int | str | None = None,
    jobs: int | None = None,
    effort: float | None = None,
    seed: int | None = None,
) -> Ensemble:
    """The Assembly of an ensemble: ``objects`` is an iterable of strings (all str or all bytes)
    or `Record` objects where each repeat is a copy, or a mapping from each distinct string to
    its copies. Each index of an object with more than one copy comes from the index-first
    engine, stopped by ``timeout`` when given (A is then an interval); an object with one copy
    adds nothing to A and is not solved. ``memory``, ``jobs``, ``effort`` (a budget of work,
    which with ``seed`` gives the same A on any machine) and ``seed`` are as in `assemble_many`.
    ValueError when an object cannot be solved.

    >>> e = assembly(["ABAB", "ABAB", "ABAB", "CD"], jobs=1)
    >>> e.total, [(o.text, o.copies, o.index) for o in e.objects]
    (4, [('ABAB', 3, 2), ('CD', 1, None)])
    >>> round(e.low, 4), e.low == e.high   # e^2 * 2 / 4
    (3.6945, True)
    >>> assembly(["AB", "CD"]).low
    0.0
    >>> assembly(["AB", b"AB", b"AB"])
    Traceback (most recent call last):
    ...
    TypeError: objects mix str and bytes; give all str or all bytes
    """
    ids: dict[Any, list[str]] = {}
    if isinstance(objects, Mapping):
        copies = Counter(dict(objects))
    else:
        copies = Counter()
        for item in objects:
            if isinstance(item, Record):
                ids.setdefault(item.sequence, []).append(item.id)
                item = item.sequence
            copies[item] += 1
    return ensemble_of(copies, ids, timeout=timeout, memory=memory, jobs=jobs, effort=effort, seed=seed)


def ensemble_of(
    copies: Mapping[Any, int],
    ids: Mapping[Any, list[str]],
    *,
    timeout: float | None = None,
    memory: int | str | None = None,
    jobs: int | None = None,
    effort: float | None = None,
    seed: int | None = None,
) -> Ensemble:
    """`assembly` of distinct objects with their copies and the ids of the records that hold them."""
    kinds = set()
    for text in copies:
        if not isinstance(text, (str, bytes)):
            raise TypeError(f"an object must be str or bytes, not {kind_of(text)}")
        kinds.add(isinstance(text, str))
    if len(kinds) > 1:
        # "AB" and b"AB" would count as two distinct objects.
        raise TypeError("objects mix str and bytes; give all str or all bytes")
    for text, n in copies.items():
        if not isinstance(n, int) or isinstance(n, bool) or n < 1:
            raise ValueError(f"copies must be whole numbers >= 1, not {n!r} for {text!r}")
    repeated = [text for text, n in copies.items() if n > 1]
    solved: dict[Any, EnsembleObject] = {}
    outcomes = assemble_many(repeated, jobs=jobs, timeout=timeout, memory=memory, effort=effort, seed=seed)
    for text, outcome in zip(repeated, outcomes):
        if isinstance(outcome, Failure):
            raise ValueError(f"object {text!r} failed: {outcome.error}: {outcome.message}")
        solved[text] = EnsembleObject(
            text, copies[text], outcome.index, outcome.lower_bound, outcome.optimal, tuple(ids.get(text, ()))
        )
    objects = tuple(
        solved.get(text) or EnsembleObject(text, n, None, None, True, tuple(ids.get(text, ())))
        for text, n in copies.items()
    )
    total = sum(copies.values())
    log_low = log_assembly(((o.lower_bound, o.copies) for o in objects if o.lower_bound is not None), total)
    log_high = log_assembly(((o.index, o.copies) for o in objects if o.index is not None), total)
    return Ensemble(_exp(log_low), _exp(log_high), log_low, log_high, total, objects)
