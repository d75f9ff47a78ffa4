"""What a long input's answer costs to keep: per output format, the bytes written against the
FASTA's and the peak resident size of the whole command; then reading the json back, checking it,
and drawing the DOT with Graphviz's dot.

    python benchmarks/bench_answers.py FASTA [--timeout 20] [--memory 512M] [--formats json,dot]
        [--no-draw]

The default input is the chromosome of Debian's kleborate-examples Klebsiella genome, where
installed. Each command runs once, under /usr/bin/time -v in a process of its own.
"""

from __future__ import annotations

import argparse
import lzma
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

KLEBSIELLA = Path("/usr/share/doc/kleborate/examples/data/Klebs_HS11286.fna.xz")
BIN = Path(sys.executable).parent


def chromosome(folder: Path) -> Path:
    """The genome's first record, the chromosome, as a FASTA file of its own."""
    with lzma.open(KLEBSIELLA, "rt") as whole:
        records = whole.read().split("\n>")
    path = folder / "chromosome.fa"
    path.write_text(records[0] + "\n")
    return path


def timed(command: list[str]) -> tuple[float, float, int]:
    """Seconds, peak resident MB, and exit status of a command."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-v", *command], capture_output=True, text=True)
    seconds = time.monotonic() - start
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return seconds, int(peak.group(1)) / 1000 if peak else float("nan"), done.returncode


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("fasta", nargs="?")
    parser.add_argument("--timeout", default="20")
    parser.add_argument("--memory", default="512M")
    parser.add_argument("--formats", default="json,text,csv,dot")
    parser.add_argument("--no-draw", action="store_true", help="skip dot -Tsvg")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        fasta = Path(args.fasta) if args.fasta else chromosome(folder)
        size = os.path.getsize(fasta)
        print(f"{fasta.name}: {size:,} bytes, --timeout {args.timeout} --memory {args.memory}")
        for fmt in args.formats.split(","):
            out = folder / f"answer.{fmt}"
            run = [str(BIN / "motifloom"), "-f", str(fasta), "--timeout", args.timeout]
            run += ["--memory", args.memory, "--format", fmt, "--no-progress", "-o", str(out)]
            seconds, peak, status = timed(run)
            written = os.path.getsize(out)
            print(
                f"{fmt:5} {written:>13,} bytes ({written / size:5.2f}x the FASTA)"
                f"  {seconds:6.1f} s  {peak:6.0f} MB resident  exit {status}"
            )
        answer = folder / "answer.json"
        if answer.exists():
            read = "import sys, motifloom; r = motifloom.read_json(sys.argv[1]); print(r[0].index)"
            seconds, peak, status = timed([sys.executable, "-c", read, str(answer)])
            print(f"read_json        {seconds:6.1f} s  {peak:6.0f} MB resident  exit {status}")
            check = [str(BIN / "motifloom"), "--check", str(answer), "-f", str(fasta)]
            seconds, peak, status = timed(check)
            print(f"--check          {seconds:6.1f} s  {peak:6.0f} MB resident  exit {status}")
        drawing = folder / "answer.dot"
        if drawing.exists() and not args.no_draw:
            seconds, peak, status = timed(["dot", "-Tsvg", str(drawing), "-o", str(folder / "answer.svg")])
            print(f"dot -Tsvg        {seconds:6.1f} s  {peak:6.0f} MB resident  exit {status}")


if __name__ == "__main__":
    main()
