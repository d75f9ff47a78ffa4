"""A pathway's plan as a picture: Graphviz DOT, and SVG when Graphviz is at hand."""

from __future__ import annotations

import heapq
from array import array
from collections.abc import Sequence
from typing import Any

from ._words import plural

__all__ = ["plan_dot", "shown", "svg_of"]

# Long pieces keep their two ends in the label; the whole text is in the tooltip.
LABEL_CHARS = 15
CHAR_STYLE = 'shape=circle, width=0.32, margin=0.02, fillcolor="#f1f5f9", color="#94a3b8"'
PIECE_STYLE = 'fillcolor="#ffffff", color="#64748b"'
REUSED_STYLE = 'fillcolor="#dbeafe", color="#2563eb", penwidth=1.6'
TARGET_STYLE = 'fillcolor="#fde68a", color="#b45309", penwidth=2.2'


def shown(piece: str | bytes) -> str:
    """A piece as readable text: bytes outside printable ASCII as \\xNN, control characters too.

    >>> shown("AB"), shown(b"A\\xffB"), shown("a\\nb")
    ('AB', 'A\\\\xffB', 'a\\\\x0ab')
    """
    if isinstance(piece, bytes):
        return "".join(chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}" for b in piece)
    return "".join(c if c.isprintable() or c == " " else f"\\x{ord(c):02x}" for c in piece)


def _quoted(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _label(text: str) -> str:
    # Spaces at either end would be invisible, and a lone one an empty circle.
    inner = text.strip(" ")
    if not inner:
        return "\u2423" * len(text)
    start = text.index(inner)
    return "\u2423" * start + inner + "\u2423" * (len(text) - start - len(inner))


#: Plans longer than this are drawn without their plain pieces, which would hide the reuse.
FULL_PICTURE_JOINS = 60
#: The most pieces a long plan's picture shows: Graphviz's layout grows much faster than the
#: graph, and a few hundred boxes are all a screen can tell apart anyway.
MOST_PIECES = 300
#: Characters of a piece that its hover text spells out; Graphviz refuses a quoted text of
#: more than 16,384, and a longer one is of no use on a screen either.
TIP_CHARS = 2000


def _chosen(grammar: Any, wanted: dict[int, None], served: Any) -> dict[int, None]:
    """The pieces a long plan's picture keeps, at most MOST_PIECES: the targets, longest first,
    then the reused pieces whose reuses would take the most joins built from letters."""
    targets = heapq.nlargest(MOST_PIECES, wanted, key=lambda k: (grammar.length(k), -k))
    room = MOST_PIECES - len(targets)
    reused = (k for k in range(1, len(grammar) + 1) if served[k] > 1 and k not in wanted)
    saving = heapq.nlargest(room, reused, key=lambda k: ((served[k] - 1) * (grammar.length(k) - 1), -k))
    return {k: None for k in sorted([*targets, *saving])}


def _compact(grammar: Any, keep: dict[int, None]) -> tuple[list[tuple[int, int, str]], dict[int, int], int]:
    """The edges between the rules in ``keep`` through the rules left out between them; the joins
    each kept rule takes beyond them (a left-out piece's own, once, to the first kept rule built on
    it); and the joins that lead to no kept rule."""
    none: frozenset[int] = frozenset()
    # The kept rules below each left-out rule, and its joins not yet counted, until its last use.
    below: list[frozenset[int] | None] = [None] * (len(grammar) + 1)
    pending = array("q", bytes(8 * (len(grammar) + 1)))
    uses_left = grammar.uses()
    edges: list[tuple[int, int, str]] = []
    joins: dict[int, int] = {}
    codes = grammar.codes()
    for rule in range(1, len(grammar) + 1):
        sources, count = none, 1
        for part in (codes[2 * rule - 2], codes[2 * rule - 1]):
            if part <= 0:
                continue
            if part in keep:
                sources = sources | {part}
                continue
            found = below[part]
            if found:
                sources = found if not sources else sources | found
            count += pending[part]
            pending[part] = 0
            uses_left[part] -= 1
            if not uses_left[part]:
                below[part] = None
        if rule in keep:
            edges += [(source, rule, "built into") for source in sorted(sources)]
            joins[rule] = count
        else:
            below[rule], pending[rule] = sources, count
    return edges, joins, sum(pending)


def _ends(grammar: Any, part: Any, room: int) -> str:
    """A part's text as readable text, its two ends only when it is longer than ``room``."""
    length = 1 if not isinstance(part, int) else grammar.length(part)
    if length <= room:
        return shown(grammar.product(part))
    keep = (room - 1) // 2
    return shown(grammar.prefix(part, keep)) + "\u2026" + shown(grammar.suffix(part, keep))


def _left_out(grammar: Any, keep: dict[int, None], served: Any, wanted: dict[int, None], lost: int) -> str:
    """What a picture capped at MOST_PIECES says of the pieces it does not show."""
    dropped = len(grammar) - len(keep)
    reused = sum(1 for k in range(1, len(grammar) + 1) if served[k] > 1 and k not in keep)
    among = [plural(reused, "reused one")] if reused else []
    targets = len(wanted) - sum(1 for k in wanted if k in keep)
    if targets:
        among.append(plural(targets, "target"))
    note = f"{plural(dropped, 'piece')} of {len(grammar):,} not shown"
    if among:
        note += f" ({', '.join(among)})"
    if lost:
        note += f"; {plural(lost, 'join')} of targets not shown"
    return note + "; the whole plan is in json and in the text with --plan"


def plan_dot(plan: Sequence[Any], targets: Sequence[Any], title: str) -> str:
    """The assembly graph of a plan in Graphviz DOT: one node per distinct piece, an edge from each
    part to its product, from the single characters at the top down to the targets. A plan of
    more than FULL_PICTURE_JOINS joins shows only its targets and reused pieces, at most
    MOST_PIECES of them (the reused ones that save the most joins), each with the joins it takes
    beyond the pieces shown; the title then says how many are left out. Every label and hover
    text is short enough for Graphviz: a long piece shows its two ends and its length."""
    from ._grammar import Grammar

    grammar = Grammar.of_plan(plan, targets)
    served = grammar.uses()
    wanted: dict[int, None] = {}
    for target in targets:
        rule = grammar.builds(target) if len(target) >= 2 else None
        if isinstance(rule, int):
            wanted[rule] = None
            served[rule] += 1
    rules = range(1, len(grammar) + 1)
    plain_joins: dict[int, int] = {}
    edges: list[tuple[Any, int, str]]
    titles = [_within(title, TIP_CHARS)]
    if len(grammar) > FULL_PICTURE_JOINS:
        keep = _chosen(grammar, wanted, served)
        chars: list[Any] = []
        pieces: list[Any] = list(keep)
        compacted, plain_joins, lost = _compact(grammar, keep)
        edges = list(compacted)
        if any(k not in keep and (served[k] > 1 or k in wanted) for k in rules):
            titles.append(_left_out(grammar, keep, served, wanted, lost))
    else:
        letters = {p for k in rules for p in grammar.rule(k) if not isinstance(p, int)}
        chars = sorted(letters)
        pieces = list(rules)
        edges = []
        for k in rules:
            left, right = grammar.rule(k)
            edges += [(left, k, f"join {k}: left part"), (right, k, f"join {k}: right part")]
    ids: dict[Any, str] = {}
    for piece in [*chars, *pieces]:
        ids.setdefault(piece, f"p{len(ids)}")
    parts = {edge[0] for edge in edges}

    def node(piece: Any) -> str:
        label = _label(_ends(grammar, piece, LABEL_CHARS))
        if not isinstance(piece, int):
            return f"  {ids[piece]} [label={_quoted(label)}, tooltip={_quoted(label)}, {CHAR_STYLE}];"
        length = grammar.length(piece)
        tip = _ends(grammar, piece, TIP_CHARS)
        if length > LABEL_CHARS:
            label += f"  ({plural(length, 'character')})"
        if length > TIP_CHARS:
            tip += f"\n({plural(length, 'character')})"
        if piece in wanted:
            style = TARGET_STYLE
        elif served[piece] > 1:
            style = REUSED_STYLE
        else:
            style = PIECE_STYLE
        if served[piece] > 1:
            label += f"  \u00d7{served[piece] - 1}"
            tip += f"\n(built once, reused \u00d7{served[piece] - 1})"
        if piece in plain_joins:
            label += f"  (+{plural(plain_joins[piece], 'join')})"
            tip += f"\n({plural(plain_joins[piece], 'join')}, with those of the pieces not shown)"
        return f"  {ids[piece]} [label={_quoted(label)}, tooltip={_quoted(tip)}, {style}];"

    lines = [
        "digraph pathway {",
        f"  graph [rankdir=TB, ranksep=0.3, nodesep=0.15, labelloc=t, fontname=Helvetica, fontsize=13, "
        f"label={_quoted_lines(titles)}];",
        '  node [shape=box, style="rounded,filled", fontname=Helvetica, fontsize=12, height=0.3, '
        'margin="0.08,0.03"];',
        '  edge [color="#94a3b8", arrowsize=0.5];',
    ]
    if chars:
        lines += ["  { rank=min;", *(node(c) for c in chars), "  }"]
    sinks = [p for p in ids if isinstance(p, int) and p in wanted and p not in parts]
    lines += [node(p) for p in ids if isinstance(p, int) and p not in sinks]
    if sinks:
        lines += ["  { rank=max;", *(node(p) for p in sinks), "  }"]
    lines += [f"  {ids[a]} -> {ids[b]} [tooltip={_quoted(tip)}];" for a, b, tip in edges]
    lines.append("}")
    return "\n".join(lines) + "\n"


def _quoted_lines(lines: list[str]) -> str:
    # Graphviz breaks a label at its own escape, not at a newline in the text.
    return '"' + "\\n".join(_quoted(line)[1:-1] for line in lines) + '"'


def _within(text: str, room: int) -> str:
    return text if len(text) <= room else text[: room - 1] + "\u2026"


def svg_of(dot: str) -> str | None:
    """The picture as SVG, or None without the ``graphviz`` package or Graphviz's ``dot``."""
    try:
        import graphviz
    except ImportError:
        return None
    try:
        svg: str = graphviz.Source(dot).pipe(format="svg", encoding="utf-8")
    except graphviz.ExecutableNotFound:
        return None
    return svg
