"""An exact assembly index by brute force, slow and plain, for inputs of a few bytes."""

from __future__ import annotations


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
