"""Counts and values in words."""

from __future__ import annotations


def plural(n: int, word: str, many: str | None = None) -> str:
    """``n`` and the word, in the plural unless n is 1.

    >>> plural(1, "join"), plural(2, "join"), plural(1_234, "copy", "copies")
    ('1 join', '2 joins', '1,234 copies')
    """
    return f"{n:,} {word if n == 1 else many or word + 's'}"


def kind_of(value: object) -> str:
    """What a value is, for an error that refuses it: a missing value by its name, else its type.

    >>> kind_of(None), kind_of(float("nan")), kind_of(3), kind_of(2.5)
    ('None', 'NaN (a missing value)', 'int', 'float')
    """
    if value is None:
        return "None"
    if isinstance(value, float) and value != value:
        return "NaN (a missing value)"
    if type(value).__name__ == "NAType":  # pandas' missing value, which cannot be compared
        return "NA (a missing value)"
    return type(value).__name__
