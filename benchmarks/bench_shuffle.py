"""Time of one shuffle of a target, by kind, length and alphabet.

    python benchmarks/bench_shuffle.py [--repeat 5] [--lengths 10000,100000,1000000]

Each row is the median over --repeat calls of `motifloom.shuffle`, each with its own shuffle
number (so each derives its seed and prepares the pair graph afresh, as a control does), for str
and for bytes. Timings on a shared machine are noisy: read them as a scale, not a figure.
"""

from __future__ import annotations

import argparse
import random
import statistics
import time

from motifloom import SHUFFLES, shuffle

ALPHABETS = {"dna": "ACGT", "protein": "ACDEFGHIKLMNPQRSTVWY", "bytes": bytes(range(256))}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--lengths", default="10000,100000,1000000")
    args = parser.parse_args()
    rng = random.Random(7)
    print(f"{'kind':8} {'alphabet':8} {'length':>9} {'ms':>9}")
    for length in map(int, args.lengths.split(",")):
        for name, alphabet in ALPHABETS.items():
            if isinstance(alphabet, bytes):
                target: str | bytes = bytes(rng.choices(alphabet, k=length))
            else:
                target = "".join(rng.choices(alphabet, k=length))
            for kind in SHUFFLES:
                times = []
                for number in range(args.repeat):
                    start = time.perf_counter()
                    shuffle(target, kind, seed=1, number=number)
                    times.append(time.perf_counter() - start)
                print(f"{kind:8} {name:8} {length:>9} {statistics.median(times) * 1000:>9.1f}")


if __name__ == "__main__":
    main()
