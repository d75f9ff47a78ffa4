"""The figure of a batch: what it draws for proven and bounded points and for controls, which ids
it labels, the files it writes, and the one line it gives without matplotlib."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path
from typing import Any

import pytest
from conftest import cli

from motifloom import Failure, PlotPoint, Record, assemble_many, plot

pytest.importorskip("matplotlib")

PROVEN = [PlotPoint("a", 10, 6, 6, True), PlotPoint("b", 20, 11, 11, True)]
BOUNDED = [PlotPoint("c", 40, 25, 20, False), PlotPoint("d", 80, 50, 41, False)]
CONTROLLED = [
    PlotPoint("a", 10, 6, 6, True, 7.5, 0.5),
    PlotPoint("c", 40, 25, 20, False, 30.0, 2.0),
    PlotPoint("d", 80, 50, 41, False, 49.0, None),
]
CONTROLS = "shuffled controls: mean \u00b1 sd"
BATCHES = {
    "proven": (PROVEN, {"proven index"}),
    "bounded": (BOUNDED, {"bounded: lower bound to index found"}),
    "both, with controls": (
        CONTROLLED,
        {"proven index", "bounded: lower bound to index found", CONTROLS},
    ),
    "controls at one length": ([PlotPoint("x", 30, 12, 12, True, 20.0, 3.0)], {"proven index", CONTROLS}),
    "empty": ([], set()),
}
MAGIC = {"png": b"\x89PNG\r\n\x1a\n", "svg": b"<svg", "pdf": b"%PDF-"}


def drawn(fig: Any) -> dict[str, Any]:
    """What a reader sees: the legend's entries, the bounded intervals, the proven points, the labels."""
    (ax,) = fig.axes
    proven = [line for line in ax.lines if line.get_label() == "proven index"]
    intervals = [c for c in ax.collections if c.get_label().startswith("bounded")]
    return {
        "legend": set(ax.get_legend_handles_labels()[1]),
        "intervals": sorted(tuple(map(tuple, s.tolist())) for c in intervals for s in c.get_segments()),
        "proven": sorted(zip(*proven[0].get_data())) if proven else [],
        "labels": sorted(t.get_text() for t in ax.texts),
    }


@pytest.mark.parametrize("fmt", MAGIC)
@pytest.mark.parametrize(("points", "legend"), BATCHES.values(), ids=BATCHES.keys())
def test_the_figure_is_written_in_each_format(
    points: Any, legend: set[str], fmt: str, tmp_path: Path
) -> None:
    fig = plot(points, title="a batch")
    assert drawn(fig)["legend"] == legend
    path = tmp_path / f"batch.{fmt}"
    fig.savefig(path)
    assert MAGIC[fmt] in path.read_bytes()[:400]


def test_proven_points_are_dots_and_bounded_ones_their_intervals() -> None:
    seen = drawn(plot([*CONTROLLED, PlotPoint("b", 20, 11, 11, True)], label=0))
    assert seen["proven"] == [(10, 6), (20, 11)]
    assert seen["intervals"] == [((40, 20), (40, 25)), ((80, 41), (80, 50))]
    assert seen["labels"] == []


def test_each_problem_has_its_own_band_of_controls() -> None:
    (ax,) = plot(CONTROLLED, label=0).axes
    [band] = [c for c in ax.collections if c.get_label() == CONTROLS]
    # mean +- sd at each problem's own length, nothing drawn between them; no sd is a bar of 0.
    assert sorted(tuple(map(tuple, s.tolist())) for s in band.get_segments()) == [
        ((10, 7.0), (10, 8.0)),
        ((40, 28.0), (40, 32.0)),
        ((80, 49.0), (80, 49.0)),
    ]


TESTED = [
    PlotPoint("a", 10, 6, 6, True, 7.5, 0.5, "lower"),
    PlotPoint("c", 40, 25, 20, False, 30.0, 2.0, "neither"),
    PlotPoint("d", 80, 52, 52, True, 49.0, 1.0, "higher"),
    PlotPoint("e", 90, 50, 50, True),  # no controls: no difference to draw
]


def test_the_difference_view_draws_each_index_less_its_controls_mean() -> None:
    fig = plot(TESTED, view="difference", label=0)
    (ax,) = fig.axes
    marked = {
        line.get_label(): list(zip(*line.get_data()))
        for line in ax.lines
        if line.get_label().startswith("rank")
    }
    assert marked == {
        "rank test: lower": [(10, -1.5)],
        "rank test: neither": [(40, -5.0)],
        "rank test: higher": [(80, 3.0)],
    }
    # A bounded index is its interval less the mean; the controls are +- sd about 0.
    assert drawn(fig)["intervals"] == [((40, -10.0), (40, -5.0))]
    [band] = [c for c in ax.collections if c.get_label() == CONTROLS]
    assert sorted(tuple(map(tuple, s.tolist())) for s in band.get_segments()) == [
        ((10, -0.5), (10, 0.5)),
        ((40, -2.0), (40, 2.0)),
        ((80, -1.0), (80, 1.0)),
    ]
    assert ax.get_ylabel() == "index less the controls' mean (joins)"


def test_an_unknown_view_or_verdict_is_refused() -> None:
    with pytest.raises(ValueError, match="view must be one of index, difference, not 'z'"):
        plot(TESTED, view="z")
    with pytest.raises(ValueError, match="its test verdict 'maybe' is not one of lower, higher, neither"):
        plot([PlotPoint("a", 10, 6, 6, True, 7.5, 0.5, "maybe")])


def test_points_may_be_plain_tuples() -> None:
    assert drawn(plot([("a", 10, 6, 6, True), ("c", 40, 25, 20, False, 30.0, 2.0)]))["proven"] == [(10, 6)]


LABELLED = {
    # "c" is 2.5 sds below its controls, "a" 1.5 joins (an sd under one join counts as one), "d" 1.
    "furthest from controls": (CONTROLLED, 2, ["a", "c"]),
    "by id": (CONTROLLED, ["d", "zz"], ["d"]),
    "one id": (CONTROLLED, "c", ["c"]),
    "none": (CONTROLLED, 0, []),
    # Without controls: from the median of 0.6, 0.55, 0.625 and 0.625 joins a letter, "b" is 1.25
    # joins off, "d" 1 and the others at most 0.5.
    "furthest from the batch": (PROVEN + BOUNDED, 1, ["b"]),
    "an empty id is never labelled": ([PlotPoint("", 10, 1, 1, True), *PROVEN], 3, ["a", "b"]),
}


@pytest.mark.parametrize(("points", "label", "expected"), LABELLED.values(), ids=LABELLED.keys())
def test_which_ids_are_labelled(points: Any, label: Any, expected: list[str]) -> None:
    assert drawn(plot(points, label=label))["labels"] == expected


def test_labels_never_cover_each_other() -> None:
    crowd = [PlotPoint(f"problem number {i:03d} of a long batch", 100, 40, 40, True) for i in range(30)]
    fig = plot(crowd, label=30)
    (ax,) = fig.axes
    boxes = [t.get_window_extent() for t in ax.texts]
    assert 0 < len(boxes) < 30
    assert not any(a.overlaps(b) for i, a in enumerate(boxes) for b in boxes[i + 1 :])


NAMED = {
    # What the ids share, up to a separator, is left out; a number is never split.
    "shared head and tail": (["lcl|NC_9_cds_7 rbcL", "lcl|NC_9_cds_12 rbcL"], ["12", "7"], []),
    "numbers kept whole": (["gene1", "gene12"], ["gene1", "gene12"], []),
    # Parts too long to show are numbered, the key says which is which, and cut there.
    "too long: numbered with a key": (
        [
            "sp|P0A7Z4|RPOA_ECOLI DNA-directed RNA polymerase subunit alpha",
            "sp|P0AG67|RS1_ECOLI 30S protein S1",
        ],
        ["1", "2"],
        ["1: sp|P0A7Z4|RPOA_ECOLI DNA-directed RNA p\u2026", "2: sp|P0AG67|RS1_ECOLI 30S protein S1"],
    ),
}


@pytest.mark.parametrize(("ids", "labels", "key"), NAMED.values(), ids=NAMED.keys())
def test_labels_tell_the_records_apart(ids: list[str], labels: list[str], key: list[str]) -> None:
    points = [PlotPoint(name, 100 * (k + 1), 40 * (k + 1), 40 * (k + 1), True) for k, name in enumerate(ids)]
    fig = plot(points, label=len(points))
    (ax,) = fig.axes
    assert drawn(fig)["labels"] == labels
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert [t for t in legend if t[:1].isdigit()] == key


@pytest.mark.parametrize(
    ("point", "message"),
    [
        (PlotPoint("a", 10, 5, 6, False), "its lower bound 6 is not between 0 and its index 5"),
        (PlotPoint("a", 10, 6, 5, True), "its lower bound 5 is not its index 6, which it says is proven"),
        (PlotPoint("a", 10, 6, 6, True, None, 1.0), "has a control sd but no control mean"),
    ],
    ids=["bound above index", "proven with a gap", "sd without mean"],
)
def test_inconsistent_points_are_refused(point: PlotPoint, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        plot([point])


def test_without_matplotlib_one_line_says_how_to_install_it(monkeypatch: pytest.MonkeyPatch) -> None:
    for name in [m for m in sys.modules if m == "matplotlib" or m.startswith("matplotlib.")]:
        monkeypatch.setitem(sys.modules, name, None)
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    with pytest.raises(ImportError) as caught:
        plot(PROVEN)
    assert str(caught.value) == "motifloom.plot needs matplotlib: pip install 'motifloom[plot]'"


def test_the_users_backend_is_neither_changed_nor_started(tmp_path: Path) -> None:
    code = (
        "import sys, motifloom\n"
        "print('matplotlib' in sys.modules)\n"
        f"motifloom.plot([('a', 10, 6, 6, True)]).savefig({str(tmp_path / 'a.png')!r})\n"
        "import matplotlib\n"
        "print(matplotlib.rcParams['backend'], 'matplotlib.pyplot' in sys.modules)\n"
    )
    env = {**os.environ, "MPLBACKEND": "svg"}
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    # matplotlib is loaded only by the figure, which neither starts pyplot nor picks a backend.
    assert done.stdout.split() == ["False", "svg", "False"], done.stderr
    assert (tmp_path / "a.png").read_bytes().startswith(MAGIC["png"])


def test_results_are_drawn_as_they_are() -> None:
    problems: list[Any] = [Record("g1", "", "ABRACADABRA"), "MISSISSIPPI", ["AB", b"AB"]]
    outcomes = list(assemble_many(problems, jobs=1, seed=1, controls=3))
    assert isinstance(outcomes[2], Failure)
    seen = drawn(plot(outcomes, label=2))
    # The failure has no index to draw; a result without an id is named by its targets.
    assert seen["proven"] == [(11, outcomes[0].index), (11, outcomes[1].index)]  # type: ignore[union-attr]
    assert CONTROLS in seen["legend"] and seen["labels"] == ["MISSISSIPPI", "g1"]


@pytest.mark.parametrize("fmt", MAGIC)
@pytest.mark.parametrize(
    ("controls", "view"),
    [("0", "index"), ("3", "index"), ("3", "difference")],
    ids=["without controls", "with controls", "the difference view"],
)
def test_the_command_line_writes_the_figure_of_its_batch(
    fmt: str, controls: str, view: str, tmp_path: Path
) -> None:
    done = cli(
        "ABRACADABRA",
        "MISSISSIPPI",
        "--each",
        "--controls",
        controls,
        "--plot",
        f"batch.{fmt}",
        "--plot-view",
        view,
        cwd=tmp_path,
    )
    assert done.returncode == 0, done.stderr
    assert MAGIC[fmt] in (tmp_path / f"batch.{fmt}").read_bytes()[:400]


@pytest.mark.parametrize(
    ("prelude", "file", "message"),
    [
        pytest.param("", "batch.gif", "--plot writes .png, .svg, .pdf files, not 'batch.gif'", id="suffix"),
        pytest.param("", "no/batch.png", "cannot write no/batch.png: no folder no", id="no folder"),
        pytest.param(
            "sys.modules['matplotlib'] = None",
            "batch.png",
            "--plot needs matplotlib: pip install 'motifloom[plot]'",
            id="without matplotlib",
        ),
    ],
)
def test_a_figure_that_cannot_be_drawn_is_one_line_before_the_batch_runs(
    prelude: str, file: str, message: str, tmp_path: Path
) -> None:
    code = (
        f"import sys\n{prelude}\nfrom motifloom.cli import main\nsys.exit(main(['ABAB', '--plot', {file!r}]))"
    )
    done = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path, timeout=60
    )
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"motifloom: error: {message}\n")
    assert not (tmp_path / file).exists()
