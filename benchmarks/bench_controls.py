"""Controls of a batch, as a user runs them: wall time, and how many problems each verdict decided.

    python benchmarks/bench_controls.py [--controls 10] [--effort 1] [--jobs 2] [--shuffle letters]
    python benchmarks/bench_controls.py --genbank NC_000932.gb.gz --controls 19 --shuffle pairs
    python benchmarks/bench_controls.py --calibrate --genbank NC_000932.gb.gz --effort 0.01
    python benchmarks/bench_controls.py --file Escherichia --lengths 100,300 --first 1000 \
        --controls 19 --shuffle pairs --effort 0.01 --plot scale.png
    python benchmarks/bench_controls.py --overhead

By default it runs the command line on the 80 serine proteases (226 to 304 residues) of Debian's
t-coffee-examples package (`apt-get install t-coffee-examples`), read from where the package
installs them; `--file` names any other FASTA (`--first N` keeps its first N records of
`--lengths` letters), and `--genbank` a GenBank file whose coding sequences of `--lengths`
bases are cut out by its annotation (needs `pip install biopython`): the chloroplast genome of
Debian's python-biopython-doc package (`apt-get install python-biopython-doc`) is
/usr/share/doc/python-biopython-doc/Tests/GenBank/NC_000932.gb.gz, 85 genes of which 50 have 200
to 1,200 bases. At scale, the 4,209 E. coli proteins that Debian's prokka package holds for its
annotation serve, read without installing the tools (`apt-get download prokka && dpkg -x
prokka_*.deb prokka`, then `--file prokka/usr/share/prokka/db/genus/Escherichia`). The row gives the wall time
of the whole run (start-up, every problem and its shuffles), the problems proven, the verdicts
of the bounds (lower, higher, inconclusive) and of the rank test by p-value and by q-value
(lower, higher, neither). With --effort and --seed the verdicts come out the same on any
machine; the time is the machine's, and on a shared one it is noisy: read it as a scale.

--calibrate checks that the rank test is honest: each target is itself a pair shuffle of a gene
(`--targets K` of each), so it is one more draw of its shuffles' kind and every verdict is a
false one. The share of problems the test calls lower, and higher, at --alpha must be within
sampling error of at most alpha (the row gives each share's 95% interval, Clopper-Pearson);
by q-value, where every discovery is false, the batches (the problems split into --batches
disjoint ones) with any discovery must be at most alpha of them.

--overhead measures the package's own cost per run, on problems that prove at once: the wall
time of a batch with controls, less the core's time for the same runs called directly.
"""

from __future__ import annotations

import argparse
import gzip
import json
import os
import subprocess
import sys
import tempfile
import time
from collections import Counter
from typing import Any

PROTEASES = "/usr/share/doc/t-coffee/examples/proteases_large.fasta.gz"


def _open(path: str) -> Any:
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def genes_of(path: str, low: int, high: int) -> list[tuple[str, str]]:
    """The coding sequences of a GenBank file of low to high bases, by its annotation."""
    from Bio import SeqIO  # benchmark only: pip install biopython

    genes = []
    with _open(path) as handle:
        for record in SeqIO.parse(handle, "genbank"):
            for k, feature in enumerate(f for f in record.features if f.type == "CDS"):
                sequence = str(feature.extract(record.seq)).upper()
                if low <= len(sequence) <= high:
                    name = feature.qualifiers.get("gene", feature.qualifiers.get("locus_tag", [str(k)]))[0]
                    genes.append((f"{record.id}_cds{k + 1}_{name}", sequence))
    return genes


def records_of(path: str, low: int, high: int, first: int | None) -> list[tuple[str, str]]:
    from motifloom import read_fasta

    kept = [(r.id, r.sequence) for r in read_fasta(path) if low <= len(r.sequence) <= high]
    return kept[:first]


def write_fasta(records: list[tuple[str, str]], folder: str) -> str:
    path = os.path.join(folder, "problems.fa")
    with open(path, "w") as out:
        for name, sequence in records:
            out.write(f">{name}\n{sequence}\n")
    return path


def run(path: str, args: argparse.Namespace, extra: list[str]) -> tuple[list[dict[str, Any]], float, str]:
    command = [sys.executable, "-m", "motifloom", "-f", path, "--format", "json", "--no-progress"]
    command += ["--controls", args.controls, "--effort", args.effort, "--jobs", args.jobs]
    command += ["--shuffle", args.shuffle, "--seed", args.seed, "--alpha", args.alpha, *extra]
    if args.plot:
        command += ["--plot", args.plot, "--plot-view", "difference"]
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        print(done.stderr, end="", file=sys.stderr)
        raise SystemExit(done.returncode)
    return [json.loads(line) for line in done.stdout.splitlines()], wall, done.stderr


def row(records: list[dict[str, Any]], args: argparse.Namespace, wall: float) -> None:
    bounds = Counter(r["control_verdict"] for r in records)
    alpha = float(args.alpha)

    def by(kind: str) -> Counter[str]:
        return Counter(
            "lower"
            if r[f"control_{kind}_lower"] <= alpha
            else "higher"
            if r[f"control_{kind}_higher"] <= alpha
            else "neither"
            for r in records
        )

    by_p, by_q = by("p"), by("q")
    proven = sum(bool(r["optimal"]) for r in records)
    stopped = Counter(r["stopped"] for r in records if r["stopped"])
    runs = len(records) * (1 + int(args.controls))
    print(
        f"{'problems':>8} {'controls':>8} {'effort':>6} {'jobs':>4} {'wall s':>7} {'ms/run':>6}"
        f" {'proven':>6}  ",
        end="",
    )
    print("bounds l/h/inc  p l/h/n       q l/h/n       stopped")
    print(
        f"{len(records):>8} {args.controls:>8} {args.effort:>6} {args.jobs:>4} {wall:>7.1f} "
        f"{1000 * wall / runs:>6.1f} {proven:>6}  "
        f"{bounds['lower']:>3}/{bounds['higher']}/{bounds['inconclusive']:<6} "
        f"{by_p['lower']:>3}/{by_p['higher']}/{by_p['neither']:<8} "
        f"{by_q['lower']:>3}/{by_q['higher']}/{by_q['neither']:<8} "
        + (", ".join(f"{k} {n}" for k, n in stopped.items()) or "none")
    )


def calibration(records: list[dict[str, Any]], args: argparse.Namespace) -> None:
    from scipy.stats import binomtest, false_discovery_control

    alpha, n = float(args.alpha), len(records)
    print(f"\ncalibration: {n} targets that are pair shuffles themselves, alpha {alpha:g}")
    for side in ("lower", "higher"):
        k = sum(r[f"control_p_{side}"] <= alpha for r in records)
        ci = binomtest(k, n).proportion_ci()
        honest = "yes" if ci.low <= alpha else "NO"
        print(
            f"  {side:>6} by p: {k:>3} of {n} = {k / n:.3f}  (95% {ci.low:.3f} to {ci.high:.3f});"
            f" within {alpha:g}: {honest}"
        )
    batches = int(args.batches)
    size = n // batches
    hit = 0
    for b in range(batches):
        part = records[b * size : (b + 1) * size]
        found = False
        for side in ("lower", "higher"):
            q = false_discovery_control([r[f"control_p_{side}"] for r in part], method="bh")
            found |= bool((q <= alpha).any())
        hit += found
    whole = sum(r["control_q_lower"] <= alpha or r["control_q_higher"] <= alpha for r in records)
    print(
        f"  by q: {whole} discoveries (all false) in the whole batch; {hit} of {batches} disjoint batches of "
        f"{size} with any (false discovery rate {hit / batches:.2f}, nominal {alpha:g})"
    )


def overhead(args: argparse.Namespace) -> int:
    """The package's cost per run: a batch's wall time less the core's own for the same runs."""
    import motifloom
    from motifloom import _core

    problems, controls = int(args.first or 200), 19
    # Distinct texts of 12 letters: each proves at once.
    texts = [format(k, "012b").replace("0", "A").replace("1", "B") for k in range(problems)]
    shuffled = [
        motifloom.shuffle(t, args.shuffle, seed=1, problem=p, number=n)
        for p, t in enumerate(texts)
        for n in range(controls)
    ]
    runs = problems * (controls + 1)
    print(
        f"{'jobs':>4} {'runs':>6} {'wall s':>7} {'core s':>7} {'ms/run':>7} {'package ms/run':>14}"
        f" {'q-values s':>10}"
    )
    for jobs in (1, 2):
        # The core as the batch calls it: on this thread with both of the engine's threads, or
        # on each of the workers with one.
        threads = 2 if jobs == 1 else 1
        start = time.perf_counter()
        for t in texts + shuffled:
            _core.solve(
                [t.encode()],
                seed=1,
                timeout=None,
                memory=None,
                pathways=1,
                threads=threads,
                progress=None,
                effort=0.01,
            )
        core = time.perf_counter() - start
        start = time.perf_counter()
        outcomes = list(
            motifloom.assemble_many(
                texts, jobs=jobs, seed=1, effort=0.01, controls=controls, shuffle=args.shuffle
            )
        )
        wall = time.perf_counter() - start
        start = time.perf_counter()
        motifloom.with_q_values(outcomes)
        q = time.perf_counter() - start  # once a batch: loading scipy, the first time
        # Each worker's share: the runs and the core's time are spread over the jobs.
        package = (wall - core / jobs) / runs * jobs
        print(
            f"{jobs:>4} {runs:>6} {wall:>7.2f} {core:>7.2f} {1000 * wall / runs:>7.2f}"
            f" {1000 * package:>14.2f} {q:>10.2f}"
        )
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--file", help="a FASTA file (default: the 80 proteases)")
    parser.add_argument("--genbank", help="a GenBank file whose coding sequences are the problems")
    parser.add_argument("--lengths", default="200,1200", help="the letters a problem may have: LOW,HIGH")
    parser.add_argument("--first", help="the first N problems only")
    parser.add_argument("--controls", default="10")
    parser.add_argument("--effort", default="1")
    parser.add_argument("--jobs", default="2")
    parser.add_argument("--shuffle", default="letters")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--alpha", default="0.05")
    parser.add_argument("--plot", help="write the difference view of the batch to this file")
    parser.add_argument("--save", help="write the batch's json records to this file")
    parser.add_argument("--calibrate", action="store_true", help="targets that are pair shuffles")
    parser.add_argument("--targets", default="4", help="with --calibrate: shuffled targets of each gene")
    parser.add_argument("--batches", default="10", help="with --calibrate: disjoint batches for the q-values")
    parser.add_argument("--overhead", action="store_true", help="the package's own cost per run")
    args = parser.parse_args()
    if args.overhead:
        return overhead(args)
    low, high = (int(v) for v in args.lengths.split(","))
    first = None if args.first is None else int(args.first)
    if args.genbank is not None:
        if not os.path.exists(args.genbank):
            print(f"skipped: no {args.genbank}")
            return 0
        records = genes_of(args.genbank, low, high)[:first]
    else:
        path = args.file or PROTEASES
        if not os.path.exists(path):
            print(f"skipped: no {path} (apt-get install t-coffee-examples, or give --file)")
            return 0
        if args.file is None:
            low, high = 0, 10**9
        records = records_of(path, low, high, first)
    if args.calibrate:
        import motifloom

        # Drawn with a seed of their own, so that no target is one of its own controls.
        seed = int(args.seed) + 1_000_003
        records = [
            (f"{name}_shuffle{k}", motifloom.shuffle(sequence, "pairs", seed=seed, problem=p, number=k))
            for p, (name, sequence) in enumerate(records)
            for k in range(int(args.targets))
        ]
        args.shuffle = "pairs"
    with tempfile.TemporaryDirectory() as folder:
        results, wall, said = run(write_fasta(records, folder), args, [])
    row(results, args, wall)
    if args.save:
        with open(args.save, "w") as saved:
            saved.writelines(json.dumps(r) + "\n" for r in results)
    if said.strip():
        print("\n" + said.strip())
    if args.calibrate:
        calibration(results, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
