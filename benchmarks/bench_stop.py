"""Time from the deadline, or from Ctrl-C, to the return, on inputs that spend long in one phase.

    python benchmarks/bench_stop.py [--timeout 1] [--ctrl-c] [names ...]

Each row runs in a fresh child process. With a timeout, it prints the wall time of
`assemble(..., timeout=T)` split into the core's part and the hand-over (building the typed
result), and the overrun past T. With --ctrl-c the child runs the same call without a timeout,
SIGINT comes T seconds after the call started, and the overrun is the time from the signal to the
KeyboardInterrupt reaching the caller. T is --timeout, or else the row's own (1 s for most; the
large memo of the exhaustive search takes seconds to build up).
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import random
import signal
import time
from collections.abc import Callable
from typing import Any

PROSE = (
    "When the river rose in spring the ferry kept to its old line, and the people of both banks "
    "learned to wait on the jetty with their baskets and their news, trading the weather for the "
    "price of salt until the boat came back across the brown water at dusk to carry them home."
)[:256]


def letters(n: int, alphabet: str = "ACGT", seed: int = 7) -> str:
    rng = random.Random(seed)
    return "".join(rng.choice(alphabet) for _ in range(n))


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


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timeout", type=float, help="seconds before the stop, for every row")
    parser.add_argument("--ctrl-c", action="store_true", help="send SIGINT instead of a timeout")
    parser.add_argument("names", nargs="*", default=DEFAULT, help=f"of {', '.join(CASES)}")
    args = parser.parse_args()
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
