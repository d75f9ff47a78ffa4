"""The picture of a plan: DOT that Graphviz draws top down, and SVG for notebooks."""

from __future__ import annotations

import json
import random
import re
import shutil
import subprocess
from typing import Any
from xml.etree import ElementTree

import pytest

from motifloom import _picture, assemble

needs_dot = pytest.mark.skipif(shutil.which("dot") is None, reason="Graphviz's dot is not installed")
TARGET_FILL = "#fde68a"
REUSED_FILL = "#dbeafe"
LONG = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 2


def laid_out(dot: str) -> tuple[dict[str, dict[str, Any]], list[tuple[str, str]]]:
    """The nodes by tooltip text (their full piece) with their attributes, and the edges between
    them, as Graphviz lays them out."""
    done = subprocess.run(["dot", "-Tjson"], input=dot, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    graph = json.loads(done.stdout)
    by_id = {o["_gvid"]: o for o in graph["objects"] if "nodes" not in o}
    nodes = {o["tooltip"].split("\n")[0]: o for o in by_id.values()}
    edges = [
        (by_id[e["tail"]]["tooltip"].split("\n")[0], by_id[e["head"]]["tooltip"].split("\n")[0])
        for e in graph.get("edges", [])
    ]
    return nodes, edges


def height(node: dict[str, Any]) -> float:
    return float(node["pos"].split(",")[1])


@needs_dot
@pytest.mark.parametrize(
    "targets",
    [
        pytest.param("ABRACADABRA", id="abracadabra"),
        pytest.param(["ABAB", "AB", "XABABY"], id="a_target_that_is_a_part"),
        pytest.param([LONG, "QRSTU"], id="long_texts"),
    ],
)
def test_one_node_per_piece_and_parts_above_their_products(targets: Any) -> None:
    result = assemble(targets, seed=1)
    pathway = result.pathways[0]
    nodes, edges = laid_out(pathway.to_dot())
    pieces = {p for j in pathway.plan for p in (j.left, j.right, j.product)}
    assert set(nodes) == pieces
    assert sorted(edges) == sorted(
        e for j in pathway.plan for e in ((j.left, j.product), (j.right, j.product))
    )
    assert all(height(nodes[part]) > height(nodes[product]) for part, product in edges)
    chars = {p for p in pieces if len(p) == 1}
    assert {height(nodes[c]) for c in chars} == {max(height(n) for n in nodes.values())}
    for text, node in nodes.items():
        assert (node["fillcolor"] == TARGET_FILL) == (text in result.targets and len(text) > 1), text


@needs_dot
def test_reused_pieces_carry_their_count_and_long_ones_are_shortened() -> None:
    pathway = assemble([LONG, "QRSTU"], seed=1).pathways[0]
    nodes, _ = laid_out(pathway.to_dot())
    target = nodes[LONG]
    assert target["label"] == "ABCDEFG…TUVWXYZ  (52 characters)"
    reused = {text: n for text, n in nodes.items() if n["fillcolor"] == REUSED_FILL}
    # The count the picture shows is the pathway's own: the reuses after the build.
    assert reused and all(n["label"].endswith(f"\u00d7{dict(pathway.reused)[t]}") for t, n in reused.items())


@needs_dot
@pytest.mark.parametrize(
    ("targets", "label"),
    [
        pytest.param(['a"b\\a"b\\'], 'a"b\\a"b\\', id="quotes_and_backslashes"),
        pytest.param([b"\xffA\xffA"], "\\xffA\\xffA", id="bytes"),
        pytest.param([" ab ab "], "␣ab ab␣", id="spaces_at_the_ends"),
    ],
)
def test_labels_survive_graphviz(targets: Any, label: str) -> None:
    dot = assemble(targets, seed=1).pathways[0].to_dot()
    done = subprocess.run(["dot", "-Tsvg"], input=dot, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    svg = ElementTree.fromstring(done.stdout)
    assert label in {t.text for t in svg.iter("{http://www.w3.org/2000/svg}text")}


@needs_dot
def test_a_result_shows_itself_as_svg() -> None:
    svg = assemble("ABRACADABRA", seed=1)._repr_svg_()
    assert svg is not None and "<svg" in svg and "ABRACADABRA" in svg


@needs_dot
def test_a_pathway_without_reuse_is_a_picture_too() -> None:
    svg = assemble("ABCD", seed=1)._repr_svg_()
    assert svg is not None and "ABCD" in svg


@needs_dot
def test_a_long_pathway_shows_its_reused_pieces_and_targets_with_every_join_counted() -> None:
    text = "".join(random.Random(3).choices("ACGT", k=300))
    # Any pathway will do: the engine proves none of this length in reasonable time.
    pathway = assemble(text, timeout=1).pathways[0]
    nodes, edges = laid_out(pathway.to_dot())
    assert set(nodes) == {text} | {s for s, _ in pathway.reused}
    joins = [int(n["label"].rsplit("(+", 1)[1].split()[0]) for n in nodes.values()]
    assert sum(joins) == len(pathway.plan) == pathway.index
    assert all(height(nodes[part]) > height(nodes[product]) for part, product in edges)


def acgt(seed: int, length: int) -> str:
    return "".join(random.Random(seed).choices("ACGT", k=length))


@needs_dot
@pytest.mark.parametrize(
    ("targets", "cap", "targets_left_out"),
    [
        pytest.param([acgt(3, 300)], 12, 0, id="reused_pieces_left_out"),
        pytest.param([acgt(k, 40) for k in range(8)], 5, 3, id="targets_left_out"),
    ],
)
def test_a_capped_picture_keeps_the_pieces_that_save_most_and_says_what_it_left_out(
    monkeypatch: pytest.MonkeyPatch, targets: list[str], cap: int, targets_left_out: int
) -> None:
    monkeypatch.setattr(_picture, "MOST_PIECES", cap)
    pathway = assemble(targets, timeout=1, seed=1).pathways[0]
    dot = pathway.to_dot()
    nodes, edges = laid_out(dot)
    assert len(nodes) == cap
    title = re.search(r'label="((?:[^"\\]|\\.)*)"', dot)
    assert title is not None
    said = title.group(1).split("\\n")[1]
    reused = dict(pathway.reused)
    hidden = set(reused) - set(nodes)
    left_out = pathway.index - cap
    assert said.startswith(f"{left_out:,} pieces of {pathway.index:,} not shown ({len(hidden)} reused")
    assert "--plan" in said
    shown_targets = [n for n in nodes.values() if n["fillcolor"] == TARGET_FILL]
    assert len(shown_targets) == min(cap, len(targets))
    if targets_left_out:
        assert f"{targets_left_out} targets" in said
    else:
        saving = {text: count * (len(text) - 1) for text, count in reused.items()}
        shown = [saving[t] for t in nodes if t in reused and t not in targets]
        assert min(shown) >= max(saving[t] for t in hidden)
    # Every join is counted once: in a piece shown, or among the targets' joins said left out.
    joins = [int(n["label"].rsplit("(+", 1)[1].split()[0]) for n in nodes.values()]
    lost = re.search(r"([\d,]+) joins? of targets not shown", said)
    assert sum(joins) + (int(lost.group(1).replace(",", "")) if lost else 0) == pathway.index
    assert bool(lost) == bool(targets_left_out)
    assert all(height(nodes[part]) > height(nodes[product]) for part, product in edges)


@needs_dot
def test_an_input_of_50_kb_is_drawn_with_every_text_within_graphviz_limit() -> None:
    # Graphviz refuses a quoted text of more than 16,384 characters, and takes minutes to lay out
    # the thousands of reused pieces of a text like this one: the picture keeps few of them.
    text = acgt(5, 50_000)
    pathway = assemble(text, timeout=1, seed=1).pathways[0]
    assert len(pathway.reused) > _picture.MOST_PIECES
    dot = pathway.to_dot("a record " + "x" * 20_000)
    quoted = re.findall(r'"((?:[^"\\]|\\.)*)"', dot)
    assert max(map(len, quoted)) < 16_384
    nodes, _ = laid_out(dot)
    assert len(nodes) == _picture.MOST_PIECES
    target = next(n for n in nodes.values() if n["fillcolor"] == TARGET_FILL)
    assert target["label"].startswith(text[:7] + "…" + text[-7:]) and "(50,000 characters)" in target["label"]
    assert target["tooltip"].startswith(text[:999] + "…") and "(50,000 characters)" in target["tooltip"]
