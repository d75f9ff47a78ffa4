"""The index engine (`motifloom --pathways 1`) on families of growing inputs, one process per call.

For each family the length grows until a call takes longer than --limit seconds or stops
short of a proof; each line prints the index, the lower and upper bounds, the wall time of the
whole process and its peak memory. With --peer DIR (a checkout of a MaxSAT solver of smallest
straight-line programs that has src/slp_solver.py, kept outside this repository), its solver
runs on the same input right after ours, measured the same way; its size less the number of
distinct characters is the index. With --long, pseudo-genes and random ACGT of 500 to 10^6
characters run once each with --timeout seconds, to show the gap the engine proves when it
cannot finish.

    python benchmarks/bench_engine.py [--limit 60] [--families random2,dna] [--peer DIR]
    python benchmarks/bench_engine.py --rows [--peer DIR]
    python benchmarks/bench_engine.py --long [--timeout 10]
"""

from __future__ import annotations

import argparse
import codecs
import contextlib
import importlib
import inspect
import io
import json
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Callable

HERE = Path(__file__).resolve().parent


def random_text(letters: str) -> Callable[[int], str]:
    def make(n: int) -> str:
        rng = random.Random(n)
        return "".join(rng.choice(letters) for _ in range(n))

    return make


def english(n: int) -> str:
    # Prose that ships with Python: the Zen, then the documentation of a few standard modules.
    with contextlib.redirect_stdout(io.StringIO()):  # importing it prints it
        this = importlib.import_module("this")
    parts = [codecs.decode(this.s, "rot13")]
    for name in ("textwrap", "argparse", "collections", "json", "random", "subprocess", "unittest", "typing"):
        parts.append(inspect.getdoc(importlib.import_module(name)) or "")
    text = " ".join(" ".join(p.split()) for p in parts)
    while len(text) < n:
        text += " " + text
    return text[:n]


def dna(n: int) -> str:
    # Pseudo-genomic: mostly random bases, with now and then a mutated copy of an earlier stretch.
    rng = random.Random(n)
    out: list[str] = []
    while len(out) < n:
        if len(out) > 200 and rng.random() < 0.1:
            length = rng.randint(20, 200)
            start = rng.randrange(len(out) - length)
            out += [rng.choice("ACGT") if rng.random() < 0.05 else c for c in out[start : start + length]]
        else:
            out += rng.choices("ACGT", k=rng.randint(1, 50))
    return "".join(out[:n])


def fibonacci(n: int) -> str:
    a, b = "a", "ab"
    while len(b) < n:
        a, b = b, b + a
    return b[:n]


FAMILIES: dict[str, Callable[[int], str]] = {
    "random2": random_text("ab"),
    "random4": random_text("acgt"),
    "random20": random_text("abcdefghijklmnopqrst"),
    "english": english,
    "dna": dna,
    "runs": lambda n: "a" * n,
    "fibonacci": fibonacci,
}


def measure(cmd: list[str], limit: float) -> tuple[float, float, str | None]:
    """Wall seconds, peak memory in MiB and standard output; None as output past the limit."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    timer = threading.Timer(limit, proc.kill)
    timer.start()
    assert proc.stdout is not None
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    wall = time.monotonic() - start
    killed = not timer.is_alive()
    timer.cancel()
    proc.stdout.close()
    return wall, usage.ru_maxrss / 1024, None if killed or status != 0 else out


def ours(path: str, limit: float) -> tuple[str, float]:
    cmd = [sys.executable, "-m", "motifloom", "--pathways", "1", "--format", "json", "--file", path]
    cmd += ["--timeout", str(limit)]
    wall, peak, out = measure(cmd, limit + 30)
    if out is None:
        return f"killed after {wall:.1f} s", wall
    r = json.loads(out)
    tag = "" if r["optimal"] else " (stopped)"
    line = f"index {r['index']:>6}  [{r['lower_bound']}, {r['index']}] of {r['upper_bound']}"
    return f"{line}  {wall:7.2f} s  {peak:7.1f} MiB{tag}", wall if r["optimal"] else float("inf")


def peer(checkout: str, python: str, path: str, text: str, limit: float) -> tuple[str, float]:
    cmd = [python, str(Path(checkout) / "src" / "slp_solver.py"), "--file", path]
    wall, peak, out = measure(cmd, limit)
    if out is None:
        return f"peer: over {limit:.0f} s", float("inf")
    size = json.loads(out.strip().splitlines()[-1])["factor_size"]
    return f"peer: index {size - len(set(text)):>6}  {wall:7.2f} s  {peak:7.1f} MiB", wall


# Fixed inputs to compare one by one with the peer's published times.
ROWS: list[tuple[str, int]] = [
    ("random2", 40), ("random2", 48), ("random2", 64), ("random2", 96), ("random2", 128),
    ("random4", 48), ("random4", 64), ("random4", 96), ("random4", 128), ("random4", 192),
    ("english", 128), ("english", 256), ("english", 384), ("english", 512), ("english", 768),
    ("dna", 48), ("dna", 96), ("dna", 128),
]  # fmt: skip

LONG_FAMILIES: dict[str, Callable[[int], str]] = {"gene": dna, "random4": random_text("ACGT")}
LONG_LENGTHS = [500, 1_000, 2_000, 5_000, 10_000, 100_000, 1_000_000]


def long_inputs(path: str, timeout: float) -> None:
    """Each long input once with `timeout`: the pathway found, the bound proven and the gap."""
    print(f"{'family':>10} {'length':>8}  {'index':>7} {'lower':>7} {'gap %':>6}  {'wall s':>7} {'MiB':>7}")
    for family, make in LONG_FAMILIES.items():
        for n in LONG_LENGTHS:
            Path(path).write_text(make(n))
            cmd = [sys.executable, "-m", "motifloom", "--pathways", "1", "--format", "json", "--file", path]
            wall, peak, out = measure([*cmd, "--timeout", str(timeout)], timeout + 30)
            if out is None:
                print(f"{family:>10} {n:>8}  killed after {wall:.1f} s", flush=True)
                continue
            r = json.loads(out)
            gap = 100 * (r["index"] - r["lower_bound"]) / max(r["index"], 1)
            row = f"{r['index']:>7} {r['lower_bound']:>7} {gap:>6.1f}  {wall:>7.2f} {peak:>7.1f}"
            print(f"{family:>10} {n:>8}  {row}", flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=float, default=60.0, help="seconds per call before a family stops")
    parser.add_argument("--families", default=",".join(FAMILIES), help="comma-separated families")
    parser.add_argument("--start", type=int, default=32, help="first length")
    parser.add_argument("--growth", type=float, default=1.5, help="factor between lengths")
    parser.add_argument("--peer", help="checkout of the MaxSAT peer, run outside this repository")
    parser.add_argument(
        "--peer-python", default=sys.executable, help="interpreter with the peer's dependencies"
    )
    parser.add_argument("--rows", action="store_true", help="only the fixed rows below, each once")
    parser.add_argument("--long", action="store_true", help="long inputs once each, with --timeout")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds per long input")
    args = parser.parse_args()
    have_peer = args.peer is not None and (Path(args.peer) / "src" / "slp_solver.py").exists()
    if args.peer and not have_peer:
        print(f"no peer at {args.peer}: skipped", flush=True)

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "input.txt")
        if args.long:
            long_inputs(path, args.timeout)
            return

        def side_by_side(family: str, n: int, peer_too: bool) -> tuple[float, float]:
            text = FAMILIES[family](n)
            Path(path).write_text(text)
            line, took = ours(path, args.limit)
            print(f"{family:>10} {n:>8}  {line}", flush=True)
            if not peer_too:
                return took, float("inf")
            peer_line, peer_took = peer(args.peer, args.peer_python, path, text, args.limit)
            print(f"{'':>10} {'':>8}  {peer_line}", flush=True)
            return took, peer_took

        if args.rows:
            for family, n in ROWS:
                side_by_side(family, n, have_peer)
            return
        for family in args.families.split(","):
            n = args.start
            peer_done = not have_peer
            while True:
                took, peer_took = side_by_side(family, n, not peer_done)
                peer_done = peer_done or peer_took > args.limit
                if took > args.limit and peer_done:
                    break
                n = max(n + 1, int(n * args.growth))


if __name__ == "__main__":
    main()
