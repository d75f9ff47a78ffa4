"""The index engine on long inputs with a time limit: for each row the greedy's joins, the best
pathway, the proven bound and the cheap bound it started from (the copy bound), how far below the
greedy the pathway got, the most memory the run held (its own count, and resident), and when the
last better pathway came.

Rows are 10^4, 10^5 and 10^6 characters of random ACGT, DNA with mutated copies, English prose
(Python's own documentation topics), and public sequences from Debian's packages where installed:
the lambda phage genome (bowtie2-examples) and a Klebsiella genome (kleborate-examples). Each runs
once per limit, in a process of its own, through the C++ benchmark `bench_long` (build it with
`cmake --build build/cpp --target bench_long`).

    python benchmarks/bench_long.py [--limits 60,300] [--sizes 10000,100000,1000000]
        [--only dna,prose] [--seed 1]
"""

from __future__ import annotations

import argparse
import gzip
import importlib
import lzma
import random
import subprocess
import sys
import tempfile
from collections.abc import Callable
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from bench_engine import dna  # noqa: E402

LAMBDA = Path("/usr/share/doc/bowtie2/examples/reference/lambda_virus.fa.gz")
KLEBSIELLA = Path("/usr/share/doc/kleborate/examples/data/Klebs_HS11286.fna.xz")


def random_acgt(n: int) -> str:
    rng = random.Random(n)
    return "".join(rng.choice("ACGT") for _ in range(n))


def prose(n: int) -> str:
    # The language reference's topics, as they ship with Python: about 465,000 characters.
    topics = importlib.import_module("pydoc_data.topics").topics
    text = " ".join(topics[k] for k in sorted(topics))
    while len(text) < n:  # past its length, other modules' documentation follows
        text += " " + " ".join(
            importlib.import_module(m).__doc__ or ""
            for m in ("argparse", "typing", "unittest", "collections")
        )
    return text[:n]


def fasta(path: Path, opener: Callable[..., object]) -> Callable[[int], str | None]:
    def read(n: int) -> str | None:
        if not path.exists():
            return None
        with opener(path, "rt") as f:  # type: ignore[operator]
            seq = "".join(line.strip() for line in f if not line.startswith(">"))  # type: ignore[attr-defined]
        return seq.upper()[:n] if len(seq) >= n else None

    return read


INPUTS: dict[str, Callable[[int], str | None]] = {
    "acgt": random_acgt,
    "dna": dna,
    "prose": prose,
    "lambda": fasta(LAMBDA, gzip.open),
    "klebsiella": fasta(KLEBSIELLA, lzma.open),
}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limits", default="60,300", help="seconds per run, comma-separated")
    parser.add_argument("--sizes", default="10000,100000,1000000", help="characters, comma-separated")
    parser.add_argument("--only", default=",".join(INPUTS), help="comma-separated inputs")
    parser.add_argument("--memory", type=int, default=2**30, help="the run's budget in bytes")
    parser.add_argument("--seed", type=int, default=1, help="the pathway search's seed, for rows that repeat")
    parser.add_argument("--bench-long", default=str(HERE.parent / "build/cpp/benchmarks/bench_long"))
    args = parser.parse_args()
    print(
        f"{'input':>10} {'n':>8} {'limit':>5} {'greedy':>7} {'pathway':>7} {'below':>6} {'bound':>7} "
        f"{'copy':>7} {'held MB':>7} {'rss MB':>7} {'last s':>6}"
    )
    with tempfile.TemporaryDirectory() as tmp:
        for name in args.only.split(","):
            for size in map(int, args.sizes.split(",")):
                text = INPUTS[name](size)
                if text is None:
                    print(f"{name:>10} {size:>8}  (not installed or too short)", flush=True)
                    continue
                path = Path(tmp) / f"{name}_{size}"
                path.write_text(text, encoding="utf-8")
                for limit in args.limits.split(","):
                    cmd = [args.bench_long, "--timeout", limit, "--memory", str(args.memory)]
                    cmd += ["--seed", str(args.seed), str(path)]
                    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.split()
                    f = dict(zip(out[::2], out[1::2]))
                    greedy, found = int(f["greedy"]), int(f["pathway"])
                    below = 100 * (greedy - found) / max(greedy, 1)
                    print(
                        f"{name:>10} {size:>8} {limit:>5} {greedy:>7} {found:>7} {below:>5.1f}% "
                        f"{f['bound']:>7} {f['cheap']:>7} {int(f['held']) / 1e6:>7.0f} "
                        f"{int(f['rss']) / 1e6:>7.0f} {float(f['last']):>6.1f}",
                        flush=True,
                    )


if __name__ == "__main__":
    main()
