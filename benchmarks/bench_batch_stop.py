"""Ctrl-C on a batch from the command line: what comes back, and how soon the command ends.

    python benchmarks/bench_batch_stop.py [--problems 85] [--timeout 3] [--at 4] [--repeat 3]
                                          [--runner dask,jobs1,jobs2]

The batch is `--problems` random protein-like texts (300 to 500 letters of 20, a fixed seed) in
a FASTA file, run with `--timeout` and json output; SIGINT comes `--at` seconds after the
command starts. `dask` runs it on a local cluster of two single-threaded worker processes,
started before the clock does. Each row prints, per run, the records written, how many stopped
with their best so far (a pathway kept), how many were not run, the lines that are not whole
records, the exit status, and the seconds from the signal to the command's end.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

AMINO = "ACDEFGHIKLMNPQRSTVWY"
ROW = "{:<7} {:>5} {:>8} {:>8} {:>7} {:>5} {:>9}"


def proteins(count: int) -> str:
    draw = random.Random(85)
    return "".join(f">p{k}\n{''.join(draw.choices(AMINO, k=draw.randint(300, 500)))}\n" for k in range(count))


def parsed(line: str) -> dict[str, object] | None:
    try:
        return json.loads(line)  # type: ignore[no-any-return]
    except ValueError:
        return None


def once(args: list[str], at: float) -> tuple[int, int, int, int, int, float]:
    proc = subprocess.Popen(
        [sys.executable, "-m", "motifloom", *args],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    time.sleep(at)
    sent = time.monotonic()
    proc.send_signal(signal.SIGINT)
    out, _ = proc.communicate(timeout=600)
    seconds = time.monotonic() - sent
    lines = [parsed(line) for line in out.splitlines() if line.strip()]
    records = [r for r in lines if r is not None]
    stopped = sum(r.get("stopped") == "interrupt" and bool(r.get("pathways")) for r in records)
    not_run = sum(str(r.get("error") or "").startswith("NotRun") for r in records)
    return len(records), stopped, not_run, len(lines) - len(records), proc.returncode, seconds


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=85)
    parser.add_argument("--timeout", type=float, default=3.0)
    parser.add_argument("--at", type=float, default=4.0, help="seconds from the start to SIGINT")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--runner", default="dask,jobs1,jobs2")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        fasta = Path(folder) / "proteins.fa"
        fasta.write_text(proteins(args.problems))
        common = ["-f", str(fasta), "--timeout", str(args.timeout), "--format", "json", "--no-progress"]
        print(ROW.format("runner", "rows", "stopped", "not run", "broken", "exit", "s to end"))
        for runner in args.runner.split(","):
            cluster = None
            if runner == "dask":
                import distributed

                cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=":0")
                options = ["--scheduler", cluster.scheduler_address]
            else:
                options = ["--jobs", runner.removeprefix("jobs")]
            try:
                for _ in range(args.repeat):
                    rows, stopped, not_run, broken, status, seconds = once([*common, *options], args.at)
                    print(ROW.format(runner, rows, stopped, not_run, broken, status, f"{seconds:.2f}"))
            finally:
                if cluster is not None:
                    cluster.close()


if __name__ == "__main__":
    os.environ.setdefault("PYTHONWARNINGS", "ignore")
    main()
