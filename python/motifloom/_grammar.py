"""A plan as a grammar: numbered rules, each naming its two parts by number (a letter, or an
earlier rule), as grammar compressors write theirs. A product is spelled out only when asked for,
so that the plan of a genome takes about as many bytes as the genome."""

from __future__ import annotations

import json
from array import array
from collections.abc import Iterable, Iterator, Sequence
from typing import Any, AnyStr, Generic, Union, overload

from ._results import Join, Plan

__all__ = ["Grammar", "Part", "rules_json"]

#: A rule's part as json writes it: a letter, or the number of an earlier rule (from 1).
Part = Union[str, int]

# Products up to this many characters are kept once made: the pieces a long one is put together from.
CACHED = 64
CACHE_ENTRIES = 1 << 17
RULES_AT_ONCE = 20_000  # rules turned into JSON at a time
_hash = hash  # a seam: tests make every product's hash clash


class Grammar(Sequence[Join[AnyStr]], Generic[AnyStr]):
    """A plan held as its rules, a `Join` made when read: rule k (from 1) is ``self.rule(k)``,
    its parts a letter or an earlier rule's number; its product is spelled out on demand.

    >>> from motifloom import assemble
    >>> g = Grammar.of_plan(assemble("ABAB", seed=1).pathways[0].plan, ("ABAB",))
    >>> g.rule(1), g.rule(2), g[1], g.product(2)
    (('A', 'B'), (1, 1), Join(left='AB', right='AB', product='ABAB'), 'ABAB')
    """

    __slots__ = ("_bytes", "_cache", "_lengths", "_parts")

    def __init__(self, parts: array[int], is_bytes: bool = False) -> None:
        # Two numbers a rule: a rule's number (from 1), or a letter's code as 0 or less.
        self._parts = parts
        self._bytes = is_bytes
        self._lengths = array("q", [0])
        for k in range(len(parts) // 2):
            self._lengths.append(self._length(parts[2 * k]) + self._length(parts[2 * k + 1]))
        self._cache: dict[int, Any] = {}

    def _length(self, code: int) -> int:
        return 1 if code <= 0 else self._lengths[code]

    # Making one ---------------------------------------------------------------------------------

    @classmethod
    def of_plan(cls, plan: Sequence[Join[AnyStr]], targets: Sequence[AnyStr]) -> Grammar[AnyStr]:
        """The rules of a plan, each part named by the earlier rule that built it. ValueError
        when a part of two characters or more was not built before."""
        if isinstance(plan, Grammar):
            return plan
        if isinstance(plan, Plan) and plan._raw:
            return cls._of_numbers(plan._numbers(), plan._targets)
        return cls._of_joins(plan, targets)

    @classmethod
    def _of_numbers(cls, words: Any, targets: Sequence[AnyStr]) -> Grammar[AnyStr]:
        # Products are found by their hash in a table of rule numbers, each hit checked against
        # the text that made it: a dict of the products, or even of their hashes, would hold
        # several times what the plan's numbers do, and a genome's plan has a million rules.
        is_bytes = bool(targets) and isinstance(targets[0], bytes)
        rules = len(words) // 4
        mask = (1 << max(4, (2 * rules).bit_length())) - 1
        table = array("i", bytes(4 * (mask + 1)))  # 0 for an empty slot, else a rule number
        parts = array("q")

        def slot(text: Any, start: int, end: int) -> int:
            """Where a text's rule is in the table, or the empty slot where it would go."""
            piece = text[start:end]
            at = _hash(piece) & mask
            while True:
                rule = table[at]
                if rule == 0:
                    return at
                w = 4 * rule - 4
                if words[w + 3] - words[w + 1] == end - start:
                    if targets[words[w]][words[w + 1] : words[w + 3]] == piece:
                        return at
                at = (at + 1) & mask

        def find(text: Any, start: int, end: int) -> int:
            if end - start == 1:
                return -(text[start] if is_bytes else ord(text[start]))
            rule = table[slot(text, start, end)]
            if not rule:
                raise ValueError(f"a part of rule {len(parts) // 2 + 1} is not built before it")
            return rule

        for t, start, split, end in zip(*[iter(words)] * 4):
            text = targets[t]
            parts.append(find(text, start, split))
            parts.append(find(text, split, end))
            at = slot(text, start, end)
            if not table[at]:
                table[at] = len(parts) // 2
        return cls(parts, is_bytes)

    @classmethod
    def _of_joins(cls, plan: Iterable[Join[AnyStr]], targets: Sequence[AnyStr]) -> Grammar[AnyStr]:
        rules: dict[Any, int] = {}
        parts = array("q")
        is_bytes = bool(targets) and isinstance(targets[0], bytes)
        for join in plan:
            is_bytes = isinstance(join.product, bytes)
            for piece in (join.left, join.right):
                if len(piece) == 1:
                    code: Any = piece[0] if is_bytes else ord(piece)
                    parts.append(-code)
                elif piece in rules:
                    parts.append(rules[piece])
                else:
                    raise ValueError(f"a part of rule {len(parts) // 2 + 1} is not built before it")
            rules.setdefault(join.product, len(parts) // 2)
        return cls(parts, is_bytes)

    @classmethod
    def of_rules(cls, rules: Iterable[Sequence[Part]]) -> Grammar[str]:
        """Rules as json writes them. ValueError for a part that is neither a letter nor the
        number of an earlier rule."""
        parts = array("q")
        for k, rule in enumerate(rules, 1):
            if not isinstance(rule, (list, tuple)) or len(rule) not in (2, 3):
                raise ValueError(f"rule {k} is not a pair of parts")
            for part in rule[:2]:
                if isinstance(part, str) and len(part) == 1:
                    parts.append(-ord(part))
                elif isinstance(part, int) and not isinstance(part, bool) and 1 <= part < k:
                    parts.append(part)
                elif isinstance(part, int) and not isinstance(part, bool) and part >= k:
                    raise ValueError(f"rule {k} uses rule {part} before it is made")
                else:
                    raise ValueError(f"rule {k} has a part that is neither a letter nor a rule: {part!r}")
        return Grammar(parts)

    # Reading it ---------------------------------------------------------------------------------

    def __len__(self) -> int:
        return len(self._parts) // 2

    def _part(self, code: int) -> Part:
        return code if code > 0 else self._letter(code)

    def _letter(self, code: int) -> Any:
        return bytes([-code]) if self._bytes else chr(-code)

    def rule(self, k: int) -> tuple[Part, Part]:
        """Rule k's two parts: a letter, or an earlier rule's number."""
        if not 1 <= k <= len(self):
            raise IndexError("rule number out of range")
        return self._part(self._parts[2 * k - 2]), self._part(self._parts[2 * k - 1])

    def length(self, k: int) -> int:
        """The characters of rule k's product."""
        return self._lengths[k]

    def product(self, part: Part) -> AnyStr:
        """The text a part stands for: a letter itself, or rule k's product, spelled out."""
        if isinstance(part, (str, bytes)):
            return part  # type: ignore[return-value]
        return self._spelled(part)  # type: ignore[no-any-return]

    def _spelled(self, code: int) -> Any:
        if code <= 0:
            return self._letter(code)
        if self._lengths[code] <= CACHED:
            found = self._cache.get(code)
            if found is None:
                found = self._spelled(self._parts[2 * code - 2]) + self._spelled(self._parts[2 * code - 1])
                if len(self._cache) >= CACHE_ENTRIES:
                    self._cache.clear()
                self._cache[code] = found
            return found
        pieces, stack = [], [code]
        while stack:
            top = stack.pop()
            if top <= 0 or self._lengths[top] <= CACHED:
                pieces.append(self._spelled(top))
            else:
                stack += (self._parts[2 * top - 1], self._parts[2 * top - 2])
        return (b"" if self._bytes else "").join(pieces)

    def prefix(self, part: Part, n: int) -> AnyStr:
        """The first n characters of a part's text, without spelling out the rest."""
        first: AnyStr = self._end(part, n, last=False)
        return first

    def suffix(self, part: Part, n: int) -> AnyStr:
        """The last n characters of a part's text, without spelling out the rest."""
        last: AnyStr = self._end(part, n, last=True)
        return last

    def _end(self, part: Part, n: int, last: bool) -> Any:
        if not isinstance(part, int):
            return part[-n:] if last else part[:n]
        pieces: list[Any] = []
        stack, held = [part], 0
        while stack and held < n:
            top = stack.pop()
            if top <= 0 or self._lengths[top] <= CACHED:
                pieces.append(self._spelled(top))
                held += len(pieces[-1])
            else:
                first, second = self._parts[2 * top - 2], self._parts[2 * top - 1]
                stack += (first, second) if last else (second, first)
        text = (b"" if self._bytes else "").join(reversed(pieces) if last else pieces)
        return text[-n:] if last else text[:n]

    @overload
    def __getitem__(self, k: int) -> Join[AnyStr]: ...
    @overload
    def __getitem__(self, k: slice) -> tuple[Join[AnyStr], ...]: ...
    def __getitem__(self, k: int | slice) -> Join[AnyStr] | tuple[Join[AnyStr], ...]:
        if isinstance(k, slice):
            return tuple(self[i] for i in range(*k.indices(len(self))))
        n = len(self)
        if not -n <= k < n:
            raise IndexError("plan index out of range")
        rule = k % n + 1
        left, right = self._parts[2 * rule - 2], self._parts[2 * rule - 1]
        return Join(self._spelled(left), self._spelled(right), self._spelled(rule))

    def __iter__(self) -> Iterator[Join[AnyStr]]:
        return (self[k] for k in range(len(self)))

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Grammar) and self._parts == other._parts:
            return True
        if not isinstance(other, (tuple, Plan, Grammar)):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    def __hash__(self) -> int:
        return hash(tuple(self))

    def __repr__(self) -> str:
        shown = ", ".join(map(repr, self[:3]))
        more = f", ... {len(self) - 3:,} more" if len(self) > 3 else ""
        return f"Grammar([{shown}{more}])"

    def __reduce__(self) -> tuple[Any, ...]:
        return Grammar, (self._parts, self._bytes)

    def codes(self) -> array[int]:
        """The parts as numbers, two a rule: a rule's number (from 1), or 0 or less for a letter;
        what a walk over a genome's plan reads, without a tuple a rule."""
        return self._parts

    def uses(self) -> array[int]:
        """How many times each rule's product is a part of a later rule (index 0 unused)."""
        count = array("q", bytes(8 * (len(self) + 1)))
        for code in self._parts:
            if code > 0:
                count[code] += 1
        return count

    def builds(self, target: AnyStr) -> Part | None:
        """The rule that builds a target (the letter itself for one of one character), or None."""
        if len(target) == 1:
            return target[0:1].decode("latin-1") if isinstance(target, bytes) else target
        for k in range(len(self), 0, -1):
            if self._lengths[k] == len(target) and self._spelled(k) == target:
                return k
        return None

    def rules_json(self) -> Iterator[str]:
        """The rules as a JSON array of pairs, some thousands at a time."""
        return rules_json(self._part(code) for code in self._parts)


def rules_json(parts: Iterable[Part]) -> Iterator[str]:
    """Parts two a rule as the JSON array of pairs of them, written in pieces: a genome's plan
    as one string would take many times what the run held."""
    yield "["
    batch: list[Part] = []
    more = ""
    for part in parts:
        batch.append(part)
        if len(batch) == 2 * RULES_AT_ONCE:
            yield more + _pairs(batch)
            more, batch = ",", []
    if batch:
        yield more + _pairs(batch)
    yield "]"


def _pairs(flat: list[Part]) -> str:
    pairs = [flat[k : k + 2] for k in range(0, len(flat), 2)]
    return json.dumps(pairs, ensure_ascii=False, separators=(",", ":"))[1:-1]
