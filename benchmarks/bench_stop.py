"""Time from the timeout to the return, on inputs that spend long in one phase.

    python benchmarks/bench_stop.py [--timeout 1]

Each row runs in a child process and prints the wall time of `assemble(..., timeout=T)`, the
overrun past T, and whether the result came back marked partial.
"""

from __future__ import annotations

import argparse
import multiprocessing
import random
import time

PROSE = (
    "When the river rose in spring the ferry kept to its old line, and the people of both banks "
    "learned to wait on the jetty with their baskets and their news, trading the weather for the "
    "price of salt until the boat came back across the brown water at dusk to carry them home."
)[:256]


def dna(n: int, seed: int = 7) -> str:
    rng = random.Random(seed)
    return "".join(rng.choice("ACGT") for _ in range(n))


INPUTS = {
    "dna-10000": lambda: dna(10_000),
    "dna-4000": lambda: dna(4_000),
    "X*300": lambda: "X" * 300,
    "prose-256": lambda: PROSE,
    "words-2000": lambda: PROSE.split() * 45,
}


def _one(name: str, timeout: float, out: multiprocessing.Queue[tuple[float, bool, str | None]]) -> None:
    import motifloom

    targets = INPUTS[name]()
    start = time.perf_counter()
    result = motifloom.assemble(targets, seed=1, timeout=timeout)
    out.put((time.perf_counter() - start, result.optimal, getattr(result, "stopped", None)))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timeout", type=float, default=1.0)
    parser.add_argument("names", nargs="*", default=list(INPUTS))
    args = parser.parse_args()
    ctx = multiprocessing.get_context("spawn")
    print(f"{'input':<12} {'wall s':>8} {'overrun s':>10}  optimal  stopped")
    for name in args.names:
        queue: multiprocessing.Queue[tuple[float, bool, str | None]] = ctx.Queue()
        child = ctx.Process(target=_one, args=(name, args.timeout, queue))
        child.start()
        wall, optimal, stopped = queue.get()
        child.join()
        print(f"{name:<12} {wall:8.3f} {max(0.0, wall - args.timeout):10.3f}  {optimal!s:<7}  {stopped}")


if __name__ == "__main__":
    main()
