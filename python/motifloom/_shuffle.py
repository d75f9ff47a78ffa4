"""Shuffled targets for controls: the same letters in a random order, from a seed that names the run,
the problem and the shuffle.

>>> from motifloom import shuffle
>>> s = shuffle("ABRACADABRA", "pairs", seed=1)
>>> sorted(s) == sorted("ABRACADABRA"), s[0], s[-1]
(True, 'A', 'A')
>>> controls = [shuffle(["ABAB", "AB"], seed=1, problem=3, number=n) for n in range(2)]
>>> controls[0] == shuffle(["ABAB", "AB"], seed=1, problem=3, number=0)
True
"""

from __future__ import annotations

import hashlib
import secrets
from typing import Any, Literal, TypeVar, overload

from ._words import kind_of

__all__ = ["SHUFFLES", "ShuffleKind", "shuffle", "shuffle_seed"]

ShuffleKind = Literal["letters", "pairs"]
#: The kinds of shuffle, the first the default.
SHUFFLES: tuple[ShuffleKind, ...] = ("letters", "pairs")
# The length of the pieces whose counts a kind keeps.
_KEPT = {"letters": 1, "pairs": 2}

AnyText = TypeVar("AnyText", str, bytes)


def _whole(name: str, value: object) -> int:
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if value < 0:
        raise ValueError(f"{name} must be 0 or more, not {value}")
    return value


def shuffle_seed(seed: int, problem: int, number: int, target: int = 0) -> int:
    """The 64-bit seed of one shuffle of one target: from the run's seed, the problem's place in
    the batch, the shuffle's number and the target's place in its problem (each from 0).

    A hash of their decimal digits, so it is the same on every machine, Python version and worker
    whatever order the shuffles run in; neighbouring numbers give unrelated seeds."""
    if not isinstance(seed, int) or isinstance(seed, bool):
        raise TypeError(f"seed must be an integer, not {type(seed).__name__}")
    if not 0 <= seed < 2**64:
        raise ValueError(f"seed must be an integer from 0 to 2**64 - 1, not {seed!r}")
    parts = [seed, _whole("problem", problem), _whole("number", number), _whole("target", target)]
    text = "motifloom shuffle " + " ".join(map(str, parts))
    return int.from_bytes(hashlib.sha256(text.encode("ascii")).digest()[:8], "little")


def _shuffled(raw: bytes, kept: int, seed: int) -> bytes:
    # The sampler draws uniformly among the texts with the same counts of `kept`-letter pieces
    # (for pairs, a random Eulerian path over the pair graph by the random-arborescence method)
    # from its own generator, so no global random state is read or moved.
    from helioseq.shuffle import shuffle as sample

    out: bytes = sample(raw, k=kept, seed=seed)
    return out


def _shuffled_text(text: str, kept: int, seed: int) -> str:
    if not text or ord(max(text)) < 256:
        return _shuffled(text.encode("latin-1"), kept, seed).decode("latin-1")
    # Any other alphabet is numbered in code point order, one byte a character.
    chars = sorted(set(text))
    if len(chars) > 256:
        raise ValueError(f"a target holds {len(chars)} distinct characters; at most 256 can be shuffled")
    raw = bytes(text.translate({ord(c): i for i, c in enumerate(chars)}), "latin-1")
    return _shuffled(raw, kept, seed).decode("latin-1").translate(dict(enumerate(chars)))


def _one(text: str | bytes, kept: int, seed: int) -> str | bytes:
    if isinstance(text, str):
        return _shuffled_text(text, kept, seed)
    return _shuffled(text, kept, seed)


@overload
def shuffle(
    targets: AnyText,
    kind: ShuffleKind = ...,
    *,
    seed: int | None = ...,
    problem: int = ...,
    number: int = ...,
) -> AnyText: ...


@overload
def shuffle(
    targets: list[AnyText] | tuple[AnyText, ...],
    kind: ShuffleKind = ...,
    *,
    seed: int | None = ...,
    problem: int = ...,
    number: int = ...,
) -> tuple[AnyText, ...]: ...


def shuffle(
    targets: str | bytes | list[Any] | tuple[Any, ...],
    kind: ShuffleKind = "letters",
    *,
    seed: int | None = None,
    problem: int = 0,
    number: int = 0,
) -> str | bytes | tuple[Any, ...]:
    """A random shuffle of a problem's targets, each target on its own, in the type and shape
    given: one str or bytes, or a tuple of them.

    ``kind`` says what is kept: "letters" keeps how often each letter occurs and nothing else;
    "pairs" also keeps how often each pair of adjacent letters occurs, and so the first and the
    last letter, drawn uniformly among all the texts that do. ``seed`` (the run's, 0 to 2**64 - 1)
    with ``problem`` (the problem's place in the batch) and ``number`` (the shuffle's) gives the
    same shuffle on any machine; without a seed each call draws a fresh one. Each target has a
    seed of its own, so equal targets of one problem are shuffled independently of each other.
    """
    if kind not in _KEPT:
        raise ValueError(f"kind must be one of {', '.join(SHUFFLES)}, not {kind!r}")
    kept = _KEPT[kind]
    if seed is None:
        seed = secrets.randbits(64)
    shuffle_seed(seed, problem, number)  # checks the numbers, also for an empty problem
    if isinstance(targets, (str, bytes)):
        return _one(targets, kept, shuffle_seed(seed, problem, number))
    items = tuple(targets)
    for t in items:
        if not isinstance(t, (str, bytes)):
            raise TypeError(f"a target must be str or bytes, not {kind_of(t)}")
    if len({type(t) for t in items}) > 1:
        raise TypeError("targets mix str and bytes; give all str or all bytes")
    return tuple(_one(t, kept, shuffle_seed(seed, problem, number, place)) for place, t in enumerate(items))
