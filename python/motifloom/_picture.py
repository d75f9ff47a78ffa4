"""A pathway's plan as a picture: Graphviz DOT, and SVG when Graphviz is at hand."""

from __future__ import annotations

from collections import Counter
from collections.abc import Sequence
from typing import Any

from ._words import plural

__all__ = ["plan_dot", "shown", "svg_of", "uses"]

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


def uses(plan: Sequence[Any], targets: Sequence[Any]) -> Counter[Any]:
    """How many times each product serves: once as each part it is, once more if it is a target.

    A product that serves twice or more is built once and reused.
    """
    count: Counter[Any] = Counter()
    for join in plan:
        count[join.left] += 1
        count[join.right] += 1
    for target in set(targets):
        count[target] += 1
    return count


def _quoted(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _label(text: str) -> str:
    if len(text) > LABEL_CHARS:
        keep = (LABEL_CHARS - 1) // 2
        text = text[:keep] + "…" + text[-keep:]
    # Spaces at either end would be invisible, and a lone one an empty circle.
    inner = text.strip(" ")
    if not inner:
        return "\u2423" * len(text)
    start = text.index(inner)
    return "\u2423" * start + inner + "\u2423" * (len(text) - start - len(inner))


#: Plans longer than this are drawn without their plain pieces, which would hide the reuse.
FULL_PICTURE_JOINS = 60


def _compact(plan: Sequence[Any], keep: set[Any]) -> tuple[list[tuple[Any, Any, str]], dict[Any, int]]:
    """The edges between the pieces in ``keep`` through the plain pieces between them, and how
    many joins each kept piece takes beyond them."""
    parts_of = {j.product: (j.left, j.right) for j in plan}
    edges: list[tuple[Any, Any, str]] = []
    joins: dict[Any, int] = {}
    for product in dict.fromkeys(j.product for j in plan if j.product in keep):
        count, stack = 1, list(parts_of[product])
        sources: dict[Any, None] = {}
        while stack:
            part = stack.pop()
            if part in keep:
                sources[part] = None
            elif part in parts_of:
                count += 1
                stack.extend(parts_of[part])
        edges += [(source, product, "built into") for source in sources]
        joins[product] = count
    return edges, joins


def plan_dot(plan: Sequence[Any], targets: Sequence[Any], title: str) -> str:
    """The assembly graph of a plan in Graphviz DOT: one node per distinct piece, an edge from each
    part to its product, from the single characters at the top down to the targets. A plan of
    more than FULL_PICTURE_JOINS joins shows only its reused pieces and its targets, each with the
    joins it takes beyond the pieces shown."""
    wanted = {t for t in targets if len(t) >= 2}
    served = uses(plan, targets)
    plain_joins: dict[Any, int] = {}
    if len(plan) > FULL_PICTURE_JOINS:
        keep = wanted | {p for p, n in served.items() if n > 1 and len(p) > 1}
        chars: list[Any] = []
        pieces = [p for p in dict.fromkeys(j.product for j in plan) if p in keep]
        edges, plain_joins = _compact(plan, keep)
    else:
        chars = sorted({p for j in plan for p in (j.left, j.right) if len(p) == 1})
        pieces = list(dict.fromkeys(j.product for j in plan))
        edges = []
        for k, join in enumerate(plan, 1):
            edges += [(join.left, join.product, f"join {k}: left part")]
            edges += [(join.right, join.product, f"join {k}: right part")]
    ids: dict[Any, str] = {}
    for piece in [*chars, *pieces]:
        ids.setdefault(piece, f"p{len(ids)}")
    parts = {edge[0] for edge in edges}

    def node(piece: Any) -> str:
        text = shown(piece)
        label = _label(text)
        if len(piece) == 1:
            style = CHAR_STYLE
        elif piece in wanted:
            style = TARGET_STYLE
        elif served[piece] > 1:
            style = REUSED_STYLE
        else:
            style = PIECE_STYLE
        tip = text
        if served[piece] > 1 and len(piece) > 1:
            label += f"  \u00d7{served[piece] - 1}"
            tip += f"\n(built once, reused \u00d7{served[piece] - 1})"
        if piece in plain_joins:
            label += f"  (+{plural(plain_joins[piece], 'join')})"
            tip += f"\n({plural(plain_joins[piece], 'join')}, with those of the pieces not shown)"
        return f"  {ids[piece]} [label={_quoted(label)}, tooltip={_quoted(tip)}, {style}];"

    lines = [
        "digraph pathway {",
        f"  graph [rankdir=TB, ranksep=0.3, nodesep=0.15, labelloc=t, fontname=Helvetica, fontsize=13, "
        f"label={_quoted(title)}];",
        '  node [shape=box, style="rounded,filled", fontname=Helvetica, fontsize=12, height=0.3, '
        'margin="0.08,0.03"];',
        '  edge [color="#94a3b8", arrowsize=0.5];',
    ]
    if chars:
        lines += ["  { rank=min;", *(node(c) for c in chars), "  }"]
    sinks = [p for p in ids if len(p) > 1 and p in wanted and p not in parts]
    lines += [node(p) for p in ids if len(p) > 1 and p not in sinks]
    if sinks:
        lines += ["  { rank=max;", *(node(p) for p in sinks), "  }"]
    lines += [f"  {ids[a]} -> {ids[b]} [tooltip={_quoted(tip)}];" for a, b, tip in edges]
    lines.append("}")
    return "\n".join(lines) + "\n"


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
