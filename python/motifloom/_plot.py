"""The figure of a batch: each problem's assembly index against its length, a bounded index as the
interval it is known to lie in, its shuffled controls as a band of mean +- sd; or, where the
controls matter, each problem's difference from its controls' mean with its rank test's verdict."""

from __future__ import annotations

import os
import statistics
from collections.abc import Collection, Iterable
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ._outcomes import Failure
from ._results import Result

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

__all__ = ["FORMATS", "INSTALL", "VIEWS", "PlotPoint", "plot", "point_of"]

INSTALL = "motifloom.plot needs matplotlib: pip install 'motifloom[plot]'"
PROVEN, BOUNDED, CONTROLS = "C0", "C1", "0.6"
#: The rank test's verdicts as the difference view marks them: marker and colour.
TESTS = {"lower": ("v", "C0"), "higher": ("^", "C3"), "neither": ("o", "0.45")}
#: What the figure shows: the index against length, or its difference from the controls.
VIEWS = ("index", "difference")
KEY_WIDTH = 40  # characters of an id in the key of numbered labels
# Longer ids are cut to this many characters in the labels.
ID_WIDTH = 24
#: The files a figure is written as, by their suffix.
FORMATS = (".png", ".svg", ".pdf")


@dataclass(frozen=True)
class PlotPoint:
    """One problem of the figure: its id ("" draws it unlabelled), its length (letters of all its
    targets), the joins of its best pathway, the lower bound proven, whether that index is proven,
    and the mean and sd of its shuffles' indexes and its rank test's verdict when it has controls."""

    id: str
    length: int
    index: int
    lower_bound: int
    optimal: bool
    control_mean: float | None = None
    control_sd: float | None = None
    control_test: str | None = None


def point_of(outcome: Result[Any] | Failure) -> PlotPoint | None:
    """The point of a `Result`: its id, else its text targets, names it; None for a `Failure`,
    which has no index to draw."""
    if isinstance(outcome, Failure):
        return None
    name = outcome.id
    if name is None:
        name = " ".join(outcome.targets) if all(isinstance(t, str) for t in outcome.targets) else ""
    return PlotPoint(
        name,
        sum(outcome.lengths),
        outcome.index,
        outcome.lower_bound,
        outcome.optimal,
        outcome.control_mean,
        outcome.control_sd,
        outcome.control_test,
    )


def _checked(point: PlotPoint | tuple[Any, ...]) -> PlotPoint:
    p = point if isinstance(point, PlotPoint) else PlotPoint(*point)
    where = f"problem {p.id!r}: its lower bound {p.lower_bound}"
    if not 0 <= p.lower_bound <= p.index:
        raise ValueError(f"{where} is not between 0 and its index {p.index}")
    if p.optimal and p.lower_bound != p.index:
        raise ValueError(f"{where} is not its index {p.index}, which it says is proven")
    if p.control_sd is not None and p.control_mean is None:
        raise ValueError(f"problem {p.id!r} has a control sd but no control mean")
    if p.control_test is not None and p.control_test not in TESTS:
        raise ValueError(
            f"problem {p.id!r}: its test verdict {p.control_test!r} is not one of {', '.join(TESTS)}"
        )
    return p


def _to_label(points: list[PlotPoint], label: int | Collection[str]) -> list[PlotPoint]:
    if isinstance(label, str):
        label = [label]
    if not isinstance(label, int):
        wanted = set(label)
        return [p for p in points if p.id in wanted]
    named = [p for p in points if p.id]
    controlled = [p for p in named if p.control_mean is not None]
    if controlled:
        # Furthest from their controls in sds, an sd of less than a join counting as one.
        def apart(p: PlotPoint) -> float:
            return abs(p.index - (p.control_mean or 0.0)) / max(p.control_sd or 0.0, 1.0)

        ranked = sorted(controlled, key=apart, reverse=True)
    else:
        # Furthest from the batch's median index per letter, in joins.
        rate = statistics.median([p.index / p.length for p in named if p.length] or [0.0])
        ranked = sorted(named, key=lambda p: abs(p.index - rate * p.length), reverse=True)
    return ranked[: max(label, 0)]


def _band(ax: Axes, points: list[PlotPoint], centre: bool = False) -> None:
    # Each problem its own bar of mean +- sd: a band joined across problems would draw controls
    # between them that no problem has. ``centre`` draws it about 0, as differences are.
    xs = [p.length for p in points]
    mid = [0.0 if centre else p.control_mean or 0.0 for p in points]
    sd = [p.control_sd or 0.0 for p in points]
    label = "shuffled controls: mean \u00b1 sd"
    ax.vlines(
        xs,
        [m - d for m, d in zip(mid, sd)],
        [m + d for m, d in zip(mid, sd)],
        color=CONTROLS,
        alpha=0.45,
        linewidth=5,
        label=label,
    )
    ax.plot(xs, mid, "_", color=CONTROLS, markersize=8)


def _differing(ids: list[str]) -> dict[str, str]:
    """Each id as its part that differs from the batch's others: their common head and tail
    dropped, each up to a separator so that a number is not split (gene1 and gene12 stay whole).

    >>> _differing(["lcl|NC_1_cds_7 rbcL", "lcl|NC_1_cds_12 rbcL", ""])
    {'lcl|NC_1_cds_7 rbcL': '7', 'lcl|NC_1_cds_12 rbcL': '12'}
    >>> _differing(["gene1", "gene12"])
    {'gene1': 'gene1', 'gene12': 'gene12'}
    """
    named = [i for i in dict.fromkeys(ids) if i]
    if len(named) < 2:
        return {i: i for i in named}
    head = os.path.commonprefix(named)  # noqa: RUF071  (characters, not path parts, are meant)
    head = head[: max((k + 1 for k, c in enumerate(head) if not c.isalnum()), default=0)]
    rests = [i[len(head) :] for i in named]
    tail = os.path.commonprefix([r[::-1] for r in rests])[::-1]  # noqa: RUF071
    tail = tail[min((k for k, c in enumerate(tail) if not c.isalnum()), default=len(tail)) :]
    shown = [r[: len(r) - len(tail)] for r in rests]
    if not all(shown):
        return {i: i for i in named}
    return dict(zip(named, shown))


def _annotate(fig: Figure, ax: Axes, points: list[tuple[PlotPoint, str, float]]) -> set[int]:
    # Placed once the limits and the layout are settled, and kept out of the layout, so that the
    # boxes measured are where the labels land: beside the point on the first side where the label
    # stays inside the figure and covers no label placed before it (the more telling ones go
    # first), else left out.
    fig.draw_without_rendering()
    inside = fig.bbox
    placed: list[Any] = []
    labelled: set[int] = set()
    for k, (p, text, y) in enumerate(points):
        for dx, dy in ((4, 4), (4, -12), (-4, 4), (-4, -12)):
            note = ax.annotate(
                text,
                (p.length, y),
                xytext=(dx, dy),
                textcoords="offset points",
                horizontalalignment="left" if dx > 0 else "right",
                fontsize=8,
                in_layout=False,
            )
            box = note.get_window_extent()
            fits = inside.x0 <= box.x0 and box.x1 <= inside.x1 and inside.y0 <= box.y0 and box.y1 <= inside.y1
            if fits and not any(box.overlaps(other) for other in placed):
                placed.append(box)
                labelled.add(k)
                break
            note.remove()
    return labelled


def plot(
    points: Iterable[PlotPoint | tuple[Any, ...] | Result[Any] | Failure],
    *,
    label: int | Collection[str] = 5,
    title: str | None = None,
    view: str = "index",
) -> Figure:
    """The figure of a batch, a matplotlib Figure to show or to save as .png, .svg or .pdf
    (``plot(points).savefig("batch.pdf")``).

    Each point is a `PlotPoint` (or a tuple of its fields), or an outcome of `assemble` or
    `assemble_many` as it is: a `Result` is drawn under its id (else its targets), its controls'
    mean, sd and rank test with it, and a `Failure` is left out.

    ``view="index"`` (the default) draws each index against its length: a proven index is a
    filled dot; a bounded one a line from its lower bound to the joins of its best pathway,
    which the true index lies between; each problem's controls are a grey bar of their mean +-
    sd. ``view="difference"`` draws what sets a problem apart from its controls, which at
    gene length the index itself hides: its index less its controls' mean, in joins, against
    its length, marked by its rank test's verdict (lower, higher or neither), a bounded index as
    its interval less that mean, and the controls as a bar of +- sd about 0; problems without
    controls are left out.

    ``label`` names the problems to label, by id, or how many: those furthest from their
    controls in sds (an sd under one join counting as one), or without controls from the
    batch's median index per letter. A label is the part of its id that differs from the
    batch's others; ids too long for that are numbered, with a key. The figure is drawn on
    the Agg canvas of its own, so the pyplot backend in use is neither read nor changed.
    """
    if view not in VIEWS:
        raise ValueError(f"view must be one of {', '.join(VIEWS)}, not {view!r}")
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
        from matplotlib.lines import Line2D
    except ImportError:
        raise ImportError(INSTALL) from None

    given = [point_of(p) if isinstance(p, (Result, Failure)) else p for p in points]
    batch = sorted((_checked(p) for p in given if p is not None), key=lambda p: p.length)
    difference = view == "difference"
    if difference:
        batch = [p for p in batch if p.control_mean is not None]
    fig = Figure(figsize=(7.0, 4.5), layout="constrained")
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    ax.set_xlabel("length (letters)")
    ax.set_ylabel("index less the controls' mean (joins)" if difference else "assembly index (joins)")
    if title is not None:
        ax.set_title(title)

    def shift(p: PlotPoint) -> float:
        return (p.control_mean or 0.0) if difference else 0.0

    controlled = [p for p in batch if p.control_mean is not None]
    if controlled:
        _band(ax, controlled, centre=difference)
    if difference:
        ax.axhline(0, color=CONTROLS, linewidth=0.8)
    proven = [p for p in batch if p.optimal]
    bounded = [p for p in batch if not p.optimal]
    if proven and not difference:
        ax.plot(
            [p.length for p in proven],
            [p.index for p in proven],
            "o",
            color=PROVEN,
            markersize=4,
            label="proven index",
        )
    if bounded:
        xs = [p.length for p in bounded]
        ax.vlines(
            xs,
            [p.lower_bound - shift(p) for p in bounded],
            [p.index - shift(p) for p in bounded],
            color=BOUNDED,
            # Beside the controls the intervals are long: kept faint so the verdicts stand out.
            linewidth=0.8 if difference else 1.5,
            alpha=0.5 if difference else 1.0,
            label="bounded: lower bound to index found",
        )
        ax.plot(xs, [p.lower_bound - shift(p) for p in bounded], "_", color=BOUNDED, markersize=6)
        if not difference:
            ax.plot(xs, [p.index for p in bounded], "o", color=BOUNDED, markersize=4, markerfacecolor="none")
    if difference:
        for verdict, (marker, colour) in TESTS.items():
            marked = [p for p in batch if (p.control_test or "neither") == verdict]
            if marked:
                ax.plot(
                    [p.length for p in marked],
                    [p.index - shift(p) for p in marked],
                    marker,
                    color=colour,
                    markersize=3 if verdict == "neither" else 5,
                    alpha=0.6 if verdict == "neither" else 1.0,
                    linestyle="none",
                    label=f"rank test: {verdict}",
                )
    ax.set_xlim(left=0)
    if not difference:
        ax.set_ylim(bottom=0)
    elif batch:
        # Fitted to the differences and the controls: at gene length the bounds lie tens of
        # joins apart, and would squeeze the few joins that matter into a line.
        ys = [y for p in batch for y in (p.index - shift(p), p.control_sd or 0.0, -(p.control_sd or 0.0))]
        pad = max(0.15 * (max(ys) - min(ys)), 1.0)
        ax.set_ylim(min(ys) - pad, max(ys) + pad)
    chosen = _to_label(batch, label)
    names = _differing([p.id for p in batch])
    key: list[str] = []
    if any(len(names[p.id]) > ID_WIDTH for p in chosen):
        # Too long even in part: numbers on the figure, the ids in the key.
        texts = [str(k) for k in range(1, len(chosen) + 1)]
        key = [f"{k}: {_cut(p.id, KEY_WIDTH)}" for k, p in zip(texts, chosen)]
    else:
        texts = [names[p.id] for p in chosen]
    placed = _annotate(fig, ax, [(p, t, p.index - shift(p)) for p, t in zip(chosen, texts)])
    handles, labels = ax.get_legend_handles_labels()
    shown = [line for k, line in enumerate(key) if k in placed]
    handles += [Line2D([], [], linestyle="none") for _ in shown]
    if handles:
        ax.legend(
            handles, labels + shown, loc="best" if difference else "upper left", fontsize=8, frameon=False
        )
    return fig


def _cut(text: str, width: int) -> str:
    return text if len(text) <= width else text[: width - 1] + "\u2026"
