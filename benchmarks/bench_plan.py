"""What reading a long pathway's plan costs: random ACGT of n characters, the engine stopped by a
time limit, then the time to read `.plan`, its length, one join, and all of them, with the peak
resident memory before and after.

    .venv/bin/python benchmarks/bench_plan.py --length 10000000 --timeout 5
"""

from __future__ import annotations

import argparse
import random
import resource
import time

import motifloom


def peak_mib() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--length", type=int, default=10**7)
    parser.add_argument("--timeout", type=float, default=5.0)
    parser.add_argument("--all", action="store_true", help="also make every join, one at a time")
    options = parser.parse_args()
    text = "".join(random.Random(1).choices("ACGT", k=options.length))
    start = time.perf_counter()
    result = motifloom.assemble(text, timeout=options.timeout)
    print(f"assemble: {time.perf_counter() - start:.2f} s, {result.index:,} joins, peak {peak_mib():.0f} MiB")
    steps = [
        ("read .plan", lambda: result.pathways[0].plan),
        ("len(plan)", lambda: len(result.pathways[0].plan)),
        ("plan[-1]", lambda: result.pathways[0].plan[-1]),
    ]
    if options.all:
        steps.append(("every join", lambda: sum(1 for _ in result.pathways[0].plan)))
    for name, step in steps:
        start = time.perf_counter()
        step()
        print(f"{name}: {time.perf_counter() - start:.6f} s, peak {peak_mib():.0f} MiB")


if __name__ == "__main__":
    main()
