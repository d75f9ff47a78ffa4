"""Time from a stop to the return of runs on other threads than the main one.

    python benchmarks/bench_pool_stop.py [--repeat 5] [--length 3000] [--after 2]

Each row runs in a fresh child process: four `assemble` calls on a thread pool of four, stopped
`--after` seconds in by Ctrl-C (SIGINT to the process) or by a `threading.Event` they were given,
and one `assemble_async` whose task is cancelled. It prints, per way of stopping, the median and
the slowest time from the stop to the last return, and whether every call kept a pathway.
"""

from __future__ import annotations

import argparse
import json
import statistics
import subprocess
import sys
import textwrap

_CHILD = """
import asyncio, json, os, random, signal, sys, threading, time
from concurrent.futures import ThreadPoolExecutor, wait
import motifloom

way, length, after = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
texts = ["".join(random.Random(k).choices("ACGT", k=length)) for k in range(4)]
signal.signal(signal.SIGINT, signal.default_int_handler)  # as at a terminal

if way == "cancel":
    async def main():
        task = asyncio.ensure_future(motifloom.assemble_async(texts[0], timeout=600))
        await asyncio.sleep(after)
        sent = time.monotonic()
        task.cancel()
        try:
            await task
        except asyncio.CancelledError:
            pass
        return time.monotonic() - sent, True
    seconds, kept = asyncio.run(main())
else:
    stop = threading.Event()
    with ThreadPoolExecutor(4) as pool:
        futures = [pool.submit(motifloom.assemble, t, timeout=600, stop=stop) for t in texts]
        time.sleep(after)
        sent = time.monotonic()
        try:
            if way == "event":
                stop.set()
            else:
                os.kill(os.getpid(), signal.SIGINT)
            wait(futures)
        except KeyboardInterrupt:  # the main thread hears Ctrl-C as Python always has
            wait(futures)
        seconds = time.monotonic() - sent
        results = [f.result() for f in futures]
        kept = all(r.stopped == "interrupt" and r.pathways for r in results)
print(json.dumps([seconds, kept]))
"""


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5, help="runs of each way (default 5)")
    parser.add_argument("--length", type=int, default=3000, help="random ACGT of each call (default 3000)")
    parser.add_argument("--after", type=float, default=2.0, help="seconds before the stop (default 2)")
    args = parser.parse_args()
    print(f"{'stopped by':<22} {'median s':>9} {'slowest s':>10}  every call kept its best")
    for way, label in (("ctrl-c", "Ctrl-C"), ("event", "threading.Event"), ("cancel", "cancelled task")):
        times, kept = [], True
        for _ in range(args.repeat):
            done = subprocess.run(
                [sys.executable, "-c", textwrap.dedent(_CHILD), way, str(args.length), str(args.after)],
                capture_output=True,
                text=True,
                timeout=600,
            )
            if done.returncode != 0:
                sys.exit(done.stderr)
            seconds, ok = json.loads(done.stdout.splitlines()[-1])
            times.append(seconds)
            kept = kept and ok
        print(f"{label:<22} {statistics.median(times):9.3f} {max(times):10.3f}  {kept}")


if __name__ == "__main__":
    main()
