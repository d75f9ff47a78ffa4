"""Peak memory of long runs against the memory cap, per family of input.

    python benchmarks/bench_memory.py [--seconds 5] [--cap 64M --cap 1G] [--length 256]

Each row runs one problem in a fresh child process for the given time (or until it stops for
memory) and prints the cap, the peak bytes the run's own structures held (stats.peak_bytes), the
child's peak resident size (getrusage) and what it was before the run (the interpreter and the
module), why the run stopped, and how many pathways it returned: the typed result, built after
the search, is the caller's and not capped, and a partial run over few letters can return
thousands.
"""

from __future__ import annotations

import argparse
import multiprocessing
import random
import resource
import time
from typing import Any

# Written for this benchmark; blanks single, 256 characters by default.
PROSE = (
    "When the river rose in spring the ferry kept to its old line, and the people of both banks "
    "learned to wait on the jetty with their baskets and their news, trading the weather for the "
    "price of salt until the boat came back across the brown water at dusk to carry them home. "
    "In the dry months the river shrank to a string of pools, and the ferryman mended his ropes."
)


def family(name: str, length: int) -> str:
    rng = random.Random(11)
    if name == "prose":
        return (PROSE * (1 + length // len(PROSE)))[:length]
    if name == "dna":
        return "".join(rng.choice("ACGT") for _ in range(length))
    return "".join(rng.choice("ab") for _ in range(length))


def _bytes(text: str) -> int:
    units = {"K": 2**10, "M": 2**20, "G": 2**30}
    if text[-1:].upper() in units:
        return int(float(text[:-1]) * units[text[-1:].upper()])
    return int(text)


def _run(targets: str, seconds: float, cap: int, out: Any) -> None:
    import motifloom

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    start = time.perf_counter()
    result = motifloom.assemble(targets, seed=1, timeout=seconds, memory=cap)
    wall = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    out.put((wall, result.stats.peak_bytes, peak, before, result.stopped, len(result.pathways)))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=5.0, help="time per run (default 5)")
    parser.add_argument("--cap", action="append", type=_bytes, help="memory caps (default 64M and 1G)")
    parser.add_argument("--length", type=int, default=256, help="characters per input (default 256)")
    parser.add_argument("families", nargs="*", default=["prose", "dna", "ab"])
    args = parser.parse_args()
    caps = args.cap or [64 * 2**20, 2**30]
    ctx = multiprocessing.get_context("spawn")
    mib = 2**20
    print(
        f"{'family':<8} {'cap MiB':>8} {'wall s':>7} {'held MiB':>9} {'RSS MiB':>8} {'base MiB':>9} "
        f"{'pathways':>8}  stopped"
    )
    for name in args.families:
        targets = family(name, args.length)
        for cap in caps:
            queue = ctx.Queue()
            child = ctx.Process(target=_run, args=(targets, args.seconds, cap, queue))
            child.start()
            wall, held, rss, base, stopped, paths = queue.get()
            child.join()
            sizes = f"{held / mib:9.1f} {rss / mib:8.1f} {base / mib:9.1f}"
            print(f"{name:<8} {cap / mib:8.0f} {wall:7.1f} {sizes} {paths:8d}  {stopped}")


if __name__ == "__main__":
    main()
