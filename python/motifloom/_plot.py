"""The figure of a batch: each problem's assembly index against its length, a bounded index as the
interval it is known to lie in, its shuffled controls as a band of mean +- sd."""

from __future__ import annotations

import statistics
from collections.abc import Collection, Iterable
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ._outcomes import Failure
from ._results import Result

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

__all__ = ["FORMATS", "INSTALL", "PlotPoint", "plot", "point_of"]

INSTALL = "motifloom.plot needs matplotlib: pip install 'motifloom[plot]'"
PROVEN, BOUNDED, CONTROLS = "C0", "C1", "0.6"
# Longer ids are cut to this many characters in the labels.
ID_WIDTH = 24
#: The files a figure is written as, by their suffix.
FORMATS = (".png", ".svg", ".pdf")


@dataclass(frozen=True)
class PlotPoint:
    """One problem of the figure: its id ("" draws it unlabelled), its length (letters of all its
    targets), the joins of its best pathway, the lower bound proven, whether that index is proven,
    and the mean and sd of its shuffles' indexes when it has controls."""

    id: str
    length: int
    index: int
    lower_bound: int
    optimal: bool
    control_mean: float | None = None
    control_sd: float | None = None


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


def _band(ax: Axes, points: list[PlotPoint]) -> None:
    # Problems of one length share one stretch of the band, wide enough to hold each of them.
    spans: dict[int, list[tuple[float, float, float]]] = {}
    for p in points:
        mean, sd = p.control_mean or 0.0, p.control_sd or 0.0
        spans.setdefault(p.length, []).append((mean - sd, mean, mean + sd))
    xs = sorted(spans)
    low = [min(s[0] for s in spans[x]) for x in xs]
    mid = [statistics.fmean(s[1] for s in spans[x]) for x in xs]
    high = [max(s[2] for s in spans[x]) for x in xs]
    label = "shuffled controls: mean \u00b1 sd"
    if len(xs) > 1:
        ax.fill_between(xs, low, high, color=CONTROLS, alpha=0.35, linewidth=0, label=label)
        ax.plot(xs, mid, color=CONTROLS, linewidth=1)
    else:
        # A band needs two lengths; one is drawn as its bar.
        ax.errorbar(
            xs,
            mid,
            yerr=[[m - lo for m, lo in zip(mid, low)], [h - m for m, h in zip(mid, high)]],
            fmt="_",
            color=CONTROLS,
            capsize=4,
            label=label,
        )


def _annotate(fig: Figure, ax: Axes, points: list[PlotPoint]) -> None:
    # Placed once the limits and the layout are settled, and kept out of the layout, so that the
    # boxes measured are where the labels land: beside the point on the first side where the label
    # stays inside the figure and covers no label placed before it (the more telling ones go
    # first), else left out.
    fig.draw_without_rendering()
    inside = fig.bbox
    placed: list[Any] = []
    for p in points:
        text = p.id if len(p.id) <= ID_WIDTH else p.id[: ID_WIDTH - 1] + "\u2026"
        for dx, dy in ((4, 4), (4, -12), (-4, 4), (-4, -12)):
            note = ax.annotate(
                text,
                (p.length, p.index),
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
                break
            note.remove()


def plot(
    points: Iterable[PlotPoint | tuple[Any, ...] | Result[Any] | Failure],
    *,
    label: int | Collection[str] = 5,
    title: str | None = None,
) -> Figure:
    """The figure of a batch, a matplotlib Figure to show or to save as .png, .svg or .pdf
    (``plot(points).savefig("batch.pdf")``).

    Each point is a `PlotPoint` (or a tuple of its fields), or an outcome of `assemble` or
    `assemble_many` as it is: a `Result` is drawn under its id (else its targets), its controls'
    mean and sd with it, and a `Failure` is left out. A proven index is a filled dot; a
    bounded one a line from its lower bound to the joins of its best pathway, which the true index
    lies between. Controls are a grey band of their mean +- sd. ``label`` names the problems to
    label, by id, or how many: those furthest from their controls in sds (an sd under one join
    counting as one), or without controls from the batch's median index per letter. The figure is
    drawn on the Agg canvas of its own, so the pyplot backend in use is neither read nor changed.
    """
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise ImportError(INSTALL) from None

    given = [point_of(p) if isinstance(p, (Result, Failure)) else p for p in points]
    batch = sorted((_checked(p) for p in given if p is not None), key=lambda p: p.length)
    fig = Figure(figsize=(7.0, 4.5), layout="constrained")
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    ax.set_xlabel("length (letters)")
    ax.set_ylabel("assembly index (joins)")
    if title is not None:
        ax.set_title(title)

    controlled = [p for p in batch if p.control_mean is not None]
    if controlled:
        _band(ax, controlled)
    proven = [p for p in batch if p.optimal]
    bounded = [p for p in batch if not p.optimal]
    if proven:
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
            [p.lower_bound for p in bounded],
            [p.index for p in bounded],
            color=BOUNDED,
            linewidth=1.5,
            label="bounded: lower bound to index found",
        )
        ax.plot(xs, [p.index for p in bounded], "o", color=BOUNDED, markersize=4, markerfacecolor="none")
        ax.plot(xs, [p.lower_bound for p in bounded], "_", color=BOUNDED, markersize=6)
    if batch:
        ax.legend(loc="upper left", fontsize=8, frameon=False)
    ax.set_xlim(left=0)
    ax.set_ylim(bottom=0)
    _annotate(fig, ax, _to_label(batch, label))
    return fig
