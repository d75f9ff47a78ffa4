"""Time from the deadline, or from Ctrl-C, to the return, on inputs that spend long in one phase.

    python benchmarks/bench_stop.py [--timeout 1] [--ctrl-c] [names ...]
    python benchmarks/bench_stop.py --command [--timeout 5] [--ctrl-c] [--at 0.5,3,8] [names ...]

Each row runs in a fresh child process. With a timeout, it prints the wall time of
`assemble(..., timeout=T)` split into the core's part and the hand-over (building the typed
result), and the overrun past T. With --ctrl-c the child runs the same call without a timeout,
SIGINT comes T seconds after the call started, and the overrun is the time from the signal to the
KeyboardInterrupt reaching the caller. T is --timeout, or else the row's own (1 s for most; the
large memo of the exhaustive search takes seconds to build up).

With --command each row runs the whole command line on the row's text in a file (json output,
no echo of the targets), and times the process from its start to its end: with a timeout, the
overrun is past max(T, the engine's first answer) (the first answer comes however short T is);
with --ctrl-c, SIGINT comes at each of --at's seconds after the start (or at T), and the overrun
is the time from the signal to the process's end, with what the answer kept (its stop word,
whether it has a pathway, and what proved its bound).
"""

from __future__ import annotations

import argparse
import json
import multiprocessing
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from typing import Any

PROSE = (
    "When the river rose in spring the ferry kept to its old line, and the people of both banks "
    "learned to wait on the jetty with their baskets and their news, trading the weather for the "
    "price of salt until the boat came back across the brown water at dusk to carry them home."
)[:256]


def letters(n: int, alphabet: str = "ACGT", seed: int = 7) -> str:
    return "".join(random.Random(seed).choices(alphabet, k=n))


# name: (targets, options of assemble, seconds before the stop unless --timeout says)
Case = tuple[Callable[[], Any], dict[str, Any], float]
CASES: dict[str, Case] = {
    "dna-10000": (lambda: letters(10_000), {}, 1.0),
    "dna-4000": (lambda: letters(4_000), {}, 1.0),
    "X*300": (lambda: "X" * 300, {}, 1.0),
    "prose-256": (lambda: PROSE, {}, 1.0),
    "words-2000": (lambda: PROSE.split() * 45, {}, 1.0),
    # The index engine: set-up, the greedy pairing and the hand-over of a long plan.
    "engine-dna-1e5": (lambda: letters(100_000), {"pathways": 1}, 1.0),
    "engine-dna-1e6": (lambda: letters(1_000_000), {"pathways": 1}, 1.0),
    "engine-ab-1e6": (lambda: letters(1_000_000, "ab"), {"pathways": 1}, 1.0),
    # Random ACGT as long as the first answer's time at each length is worth a look (with
    # --command: the whole process).
    "engine-acgt-1e6": (lambda: letters(1_000_000), {"pathways": 1}, 1.0),
    "engine-acgt-1e7": (lambda: letters(10_000_000), {"pathways": 1}, 5.0),
    # Its solver's model and search.
    "engine-prose-256": (lambda: PROSE, {"pathways": 1}, 1.0),
    "engine-dna-2000": (lambda: letters(2_000), {"pathways": 1}, 1.0),
    # The exhaustive search with a large memo to give up when it stops.
    "memo-ab-56": (lambda: letters(56, "ab"), {"memory": 2**30}, 8.0),
    "memo-dna-56": (lambda: letters(56), {"memory": 2**30}, 8.0),
}
DEFAULT = ["dna-10000", "prose-256", "words-2000", "engine-dna-1e5", "engine-dna-1e6", "memo-ab-56"]


def _timed(name: str, timeout: float, out: Any) -> None:
    from motifloom import _api

    make, options, _ = CASES[name]
    targets = make()
    start = time.perf_counter()
    problem = _api.prepare(targets)
    solved = _api.run(problem.encoded, 1, timeout, options.get("pathways", "all"), options.get("memory"))
    core = time.perf_counter()
    result = _api.finish(problem, solved)
    end = time.perf_counter()
    out.put((end - start, core - start, end - core, result.optimal, result.stopped, result.engine))


def _interrupted(name: str, out: Any) -> None:
    import motifloom

    signal.signal(signal.SIGINT, signal.default_int_handler)  # as at a terminal
    make, options, _ = CASES[name]
    targets = make()
    out.put(time.monotonic())
    try:
        motifloom.assemble(targets, seed=1, **options)
    except KeyboardInterrupt:
        out.put(time.monotonic())
    else:
        out.put(None)


# Prints the engine's record of a file's text, without its plan, for the command rows.
_ENGINE = """
import json, sys
from motifloom import _core
text = open(sys.argv[1], "rb").read()
r = _core.index_engine([text], timeout=float(sys.argv[2]))
print(json.dumps({k: v for k, v in r.items() if k not in ("plan", "reused")}))
"""


def _command(name: str, seconds: float, ctrl_c: list[float] | None) -> None:
    """The whole command line on the row's text, in its default (text) format: one line per run.
    The first answer's time comes from a run of the engine alone in a child of its own: the
    command's text does not show it, and its json would add the time to write a long plan."""
    make, options, _ = CASES[name]
    with tempfile.TemporaryDirectory() as tmp:
        path = f"{tmp}/{name}.txt"
        with open(path, "w") as f:
            f.write(make())
        engine = subprocess.run(
            [sys.executable, "-c", _ENGINE, path, str(seconds)], capture_output=True, text=True, check=True
        )
        record = json.loads(engine.stdout)
        first = record["stats"]["first_answer"]
        cmd = [sys.executable, "-m", "motifloom", "--file", path, "--targets", "none", "--no-progress"]
        cmd += ["--pathways", str(options.get("pathways", "all"))]
        for at in ctrl_c or [None]:
            args = cmd if at is not None else [*cmd, "--timeout", str(seconds)]
            start = time.monotonic()
            proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if at is not None:
                try:
                    proc.wait(timeout=at)
                except subprocess.TimeoutExpired:
                    proc.send_signal(signal.SIGINT)
            sent = time.monotonic()
            out, _ = proc.communicate()
            end = time.monotonic()
            said = out.splitlines()[1].strip() if len(out.splitlines()) > 1 else ""
            kept = "no pathway" if "pathway 1:" not in out else "pathway"
            stop = said.partition("stopped by ")[2].partition(" (")[0] or "-"
            # The overrun: past max(T, the first answer) for a timeout, from the signal for Ctrl-C.
            when, over = (seconds, end - start - max(seconds, first)) if at is None else (at, end - sent)
            print(f"{name:<17} {when:6.2f} {end - start:8.2f} {first:8.2f} {over:11.2f}  {stop:<12} {kept}")
            sys.stdout.flush()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timeout", type=float, help="seconds before the stop, for every row")
    parser.add_argument("--ctrl-c", action="store_true", help="send SIGINT instead of a timeout")
    parser.add_argument("--command", action="store_true", help="time the whole command line instead")
    parser.add_argument("--at", help="with --command --ctrl-c: seconds after the start, comma-separated")
    parser.add_argument("names", nargs="*", default=DEFAULT, help=f"of {', '.join(CASES)}")
    args = parser.parse_args()
    if args.command:
        label = "at s" if args.ctrl_c else "T s"
        after = "from SIGINT" if args.ctrl_c else "overrun s"
        print(f"{'input':<17} {label:>6} {'wall s':>8} {'first s':>8} {after:>11}  stopped by   kept")
        for name in args.names:
            seconds = args.timeout if args.timeout is not None else CASES[name][2]
            times = [float(t) for t in args.at.split(",")] if args.at else [seconds]
            _command(name, seconds, times if args.ctrl_c else None)
        return
    ctx = multiprocessing.get_context("spawn")
    if args.ctrl_c:
        print(f"{'input':<17} {'after s':>8} {'overrun s':>10}")
    else:
        print(
            f"{'input':<17} {'T s':>6} {'wall s':>8} {'core s':>8} {'hand s':>8} {'overrun s':>10}  ", end=""
        )
        print("optimal  stopped  engine")
    for name in args.names:
        seconds = args.timeout if args.timeout is not None else CASES[name][2]
        queue: Any = ctx.Queue()
        if args.ctrl_c:
            child = ctx.Process(target=_interrupted, args=(name, queue))
            child.start()
            started = queue.get()
            time.sleep(max(0.0, started + seconds - time.monotonic()))
            sent = time.monotonic()
            assert child.pid is not None
            os.kill(child.pid, signal.SIGINT)
            caught = queue.get()
            child.join()
            shown = "finished first" if caught is None else f"{max(0.0, caught - sent):10.3f}"
            print(f"{name:<17} {seconds:8.2f} {shown:>10}")
            continue
        child = ctx.Process(target=_timed, args=(name, seconds, queue))
        child.start()
        wall, core, hand, optimal, stopped, engine = queue.get()
        child.join()
        print(
            f"{name:<17} {seconds:6.1f} {wall:8.3f} {core:8.3f} {hand:8.3f} "
            f"{max(0.0, wall - seconds):10.3f}  "
            f"{optimal!s:<7}  {stopped!s:<7}  {engine}"
        )


if __name__ == "__main__":
    main()
