"""The index engine's pathway on long inputs: the best pathway and the proven bound after a time
limit, the gap between them, when each better pathway came, and the greedy pathway alone beside.

Each input runs once per limit through the C++ benchmark `bench_sat --trace` (build it first with
`make bench` or `cmake --build build/cpp --target bench_sat`); `--no-search` runs the engine without
its pathway search, for a before/after.

    python benchmarks/bench_pathways.py [--limits 10,60] [--only dna_2000] [--no-search] [--trace]
"""

from __future__ import annotations

import argparse
import random
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from bench_engine import dna, english  # noqa: E402


def random_acgt(n: int, seed: int) -> str:
    rng = random.Random(seed)
    return "".join(rng.choice("ACGT") for _ in range(n))


def issue_acgt_500() -> str:
    # The string of the report this benchmark answers: random.seed(1), then 500 choices.
    random.seed(1)
    return "".join(random.choice("ACGT") for _ in range(500))


INPUTS = {
    "acgt_500": issue_acgt_500,
    "acgt_2000": lambda: random_acgt(2000, 2),
    "dna_500": lambda: dna(500),
    "dna_2000": lambda: dna(2000),
    "dna_5000": lambda: dna(5000),
    "english_1000": lambda: english(1000),
    "english_5000": lambda: english(5000),
}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limits", default="10,60", help="seconds per run, comma-separated")
    parser.add_argument("--only", default=",".join(INPUTS), help="comma-separated inputs")
    parser.add_argument("--bench-sat", default=str(HERE.parent / "build/cpp/benchmarks/bench_sat"))
    parser.add_argument("--no-search", action="store_true", help="the engine without its pathway search")
    parser.add_argument("--trace", action="store_true", help="each better pathway's time under its row")
    args = parser.parse_args()
    print(f"{'input':>14} {'limit':>6} {'greedy':>7} {'pathway':>8} {'bound':>6} {'gap %':>6}  last (s)")
    with tempfile.TemporaryDirectory() as tmp:
        for name in args.only.split(","):
            path = Path(tmp) / name
            path.write_text(INPUTS[name]())
            for limit in args.limits.split(","):
                cmd = [args.bench_sat, "--timeout", limit, "--trace", str(path)]
                if args.no_search:
                    cmd.insert(1, "--no-search")
                lines = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.splitlines()
                row = lines[1].split()
                greedy, lower, found = int(row[2]), int(row[4]), int(row[5])
                times = [line.split() for line in lines[2:]]
                gap = 100 * (found - lower) / max(found, 1)
                last = f"{float(times[-1][0]):.1f}" if times else "-"
                print(
                    f"{name:>14} {limit:>6} {greedy:>7} {found:>8} {lower:>6} {gap:>6.1f}  {last}", flush=True
                )
                if args.trace:
                    for t in times:
                        print(f"{'':>22} {float(t[0]):>8.2f} s {t[2]:>7} {t[3]}")


if __name__ == "__main__":
    main()
