"""A call can be stopped, fails cleanly when memory runs out, and leaves nothing behind."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap
import time
from collections.abc import Iterator
from contextlib import contextmanager

import pytest

import _motifloom

# Four letters, 48 of them: repeats everywhere, and a search that runs for minutes at least.
LONG_CALL = ["ctcgacacggtagaccgctgttacgaagttctagcatcgatcgtacgt"]

needs_linux = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc, sets RLIMIT_AS")


def run_child(script: str) -> subprocess.Popen[str]:
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(script)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


@contextmanager
def reaped(child: subprocess.Popen[str]) -> Iterator[subprocess.Popen[str]]:
    try:
        yield child
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()


@pytest.mark.parametrize("entry", ["_motifloom.motifloom", "motifloom.motifloom"], ids=["module", "package"])
def test_ctrl_c_stops_a_long_call_and_the_interpreter_goes_on(entry: str) -> None:
    script = f"""
        import signal, time
        import _motifloom, motifloom
        # A shell may start background jobs with SIGINT ignored; Python then keeps it ignored.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        print("calling", flush=True)
        try:
            {entry}({LONG_CALL!r})
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
        print({entry}(["ABRACADABRA"])[0], flush=True)
    """
    with reaped(run_child(script)) as child:
        assert child.stdout is not None
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.5)  # well inside the call
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    lines = out.splitlines()
    assert child.returncode == 0, err
    assert lines[0].startswith("interrupted "), out + err
    latency = float(lines[0].split()[1]) - sent
    print(f"KeyboardInterrupt {latency * 1000:.1f} ms after SIGINT")
    assert latency < 5.0
    assert " --- Assembly Index = 7 --- " in lines[1]


def rss_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Alarm(Exception):
    pass


def interrupted_call() -> None:
    def raise_alarm(signum: int, frame: object) -> None:
        raise Alarm

    previous = signal.signal(signal.SIGALRM, raise_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        with pytest.raises(Alarm):
            _motifloom.motifloom(LONG_CALL)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@needs_linux
def test_memory_stays_flat_over_many_calls() -> None:
    # Each kind of exit: a result, a conversion that fails halfway, an interrupted search. A
    # leak of any one of them would grow by megabytes per call here.
    tiny_and_one = ["a"] * 100_000 + ["ABRACADABRA"]
    bad_last = ["x" * 1000] * 1000 + [1]

    def one_round() -> None:
        assert " --- Assembly Index = 7 --- " in _motifloom.motifloom(tiny_and_one)[0]
        with pytest.raises(TypeError):
            _motifloom.motifloom(bad_last)  # type: ignore[list-item]
        interrupted_call()

    for _ in range(5):
        one_round()
    before = rss_bytes()
    for _ in range(60):
        one_round()
    grown = rss_bytes() - before
    print(f"RSS grew {grown / 2**20:.1f} MiB over 60 rounds")
    assert grown < 64 * 2**20


@needs_linux
def test_allocation_failure_raises_memory_error_and_the_interpreter_goes_on() -> None:
    script = """
        import resource
        import _motifloom
        big = ["x" * 32_000_000]
        with open("/proc/self/status") as status:
            vm = next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmSize:"))
        # Room for a copy or two of the text, not for its 8-byte-per-position tables.
        resource.setrlimit(resource.RLIMIT_AS, (vm + 128 * 2**20, resource.RLIM_INFINITY))
        try:
            _motifloom.motifloom(big)
        except MemoryError:
            print("MemoryError", flush=True)
        del big
        print(_motifloom.motifloom(["ABRACADABRA"])[0], flush=True)
    """
    with reaped(run_child(script)) as child:
        out, err = child.communicate(timeout=120)
    assert child.returncode == 0, err
    lines = out.splitlines()
    assert lines[0] == "MemoryError", out + err
    assert " --- Assembly Index = 7 --- " in lines[1]
