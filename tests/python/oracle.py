"""An exact assembly index by brute force, slow and plain, for inputs of a few bytes; and a replay
that checks a plan of joins."""

from __future__ import annotations

from collections.abc import Sequence
from typing import AnyStr


def exact_assembly_index(targets: list[bytes]) -> int:
    """The fewest distinct pieces of two or more bytes, each a join of two smaller pieces or
    single bytes, among which every target of two or more bytes appears.

    >>> exact_assembly_index([b"ABRACADABRA"])
    7
    >>> exact_assembly_index([b"aaaa", b"a", b""])
    2
    """
    have = {t for t in targets if len(t) >= 2}
    best = sum(len(t) - 1 for t in have) + 1

    def solve(open_: set[bytes]) -> None:
        nonlocal best
        if len(have) >= best:
            return
        if not open_:
            best = len(have)
            return
        # Every needed piece is split once; splitting the longest open one first covers every
        # closed set of pieces.
        piece = max(open_, key=len)
        rest = open_ - {piece}
        for cut in range(1, len(piece)):
            added = {p for p in (piece[:cut], piece[cut:]) if len(p) >= 2 and p not in have}
            have.update(added)
            solve(rest | added)
            have.difference_update(added)

    solve(set(have))
    return best


def check_plan(
    targets: Sequence[AnyStr], plan: Sequence[tuple[AnyStr, AnyStr, AnyStr]], index: int
) -> str | None:
    """Why the joins (left, right, product) do not build the targets in exactly `index` joins,
    each joining single characters or earlier products and each product made once; None if they do.

    >>> check_plan(["ABAB"], [("A", "B", "AB"), ("AB", "AB", "ABAB")], 2) is None
    True
    >>> check_plan(["ABAB"], [("AB", "AB", "ABAB"), ("A", "B", "AB")], 2)
    "join 1 uses 'AB' before it is built"
    """
    built: set[AnyStr] = set()
    for k, (left, right, product) in enumerate(plan, 1):
        if left + right != product:
            return f"join {k}: {left!r} + {right!r} is not {product!r}"
        for part in (left, right):
            if len(part) != 1 and part not in built:
                return f"join {k} uses {part!r} before it is built"
        if product in built:
            return f"join {k} builds {product!r} a second time"
        built.add(product)
    for target in targets:
        if len(target) >= 2 and target not in built:
            return f"{target!r} is never built"
    if len(plan) != index:
        return f"{len(plan)} joins for an assembly index of {index}"
    return None
