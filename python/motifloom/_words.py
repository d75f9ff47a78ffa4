"""Counts in words."""

from __future__ import annotations


def plural(n: int, word: str, many: str | None = None) -> str:
    """``n`` and the word, in the plural unless n is 1.

    >>> plural(1, "join"), plural(2, "join"), plural(1_234, "copy", "copies")
    ('1 join', '2 joins', '1,234 copies')
    """
    return f"{n:,} {word if n == 1 else many or word + 's'}"
