"""Controls of a protein batch, as a user runs them: wall time and how many verdicts are decided.

    python benchmarks/bench_controls.py [--controls 10] [--effort 1] [--jobs 2] [--shuffle letters]

It runs the command line on the 80 serine proteases (226 to 304 residues) of Debian's
t-coffee-examples package (`apt-get install t-coffee-examples`), read from where the package
installs them; `--file` names any other FASTA. The row gives the wall time of the whole run
(start-up, every problem and its shuffles), the proteins proven, and the verdicts: lower, higher
and inconclusive. With --effort and --seed the verdicts come out the same on any machine; the
time is the machine's, and on a shared one it is noisy: read it as a scale, not a figure.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import time
from collections import Counter

PROTEASES = "/usr/share/doc/t-coffee/examples/proteases_large.fasta.gz"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--file", default=PROTEASES, help="a FASTA file (default: the 80 proteases)")
    parser.add_argument("--controls", default="10")
    parser.add_argument("--effort", default="1")
    parser.add_argument("--jobs", default="2")
    parser.add_argument("--shuffle", default="letters")
    parser.add_argument("--seed", default="1")
    args = parser.parse_args()
    if not os.path.exists(args.file):
        print(f"skipped: no {args.file} (apt-get install t-coffee-examples, or give --file)")
        return 0
    command = [sys.executable, "-m", "motifloom", "-f", args.file, "--format", "json", "--no-progress"]
    command += ["--controls", args.controls, "--effort", args.effort, "--jobs", args.jobs]
    command += ["--shuffle", args.shuffle, "--seed", args.seed]
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        print(done.stderr, end="", file=sys.stderr)
        return done.returncode
    records = [json.loads(line) for line in done.stdout.splitlines()]
    verdicts = Counter(r["control_verdict"] for r in records)
    proven = sum(bool(r["optimal"]) for r in records)
    stopped = Counter(r["stopped"] for r in records if r["stopped"])
    print(f"{'problems':>8} {'controls':>8} {'effort':>6} {'jobs':>4} {'wall s':>7} {'proven':>6} ", end="")
    print(f"{'lower':>5} {'higher':>6} {'inconclusive':>12}  stopped")
    print(
        f"{len(records):>8} {args.controls:>8} {args.effort:>6} {args.jobs:>4} {wall:>7.1f} {proven:>6} "
        f"{verdicts['lower']:>5} {verdicts['higher']:>6} {verdicts['inconclusive']:>12}  "
        + (", ".join(f"{k} {n}" for k, n in stopped.items()) or "none")
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
