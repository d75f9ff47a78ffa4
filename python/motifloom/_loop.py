"""The one loop of every batch: problems handed to a runner as it has room, and each problem's
runs turned into its outcome in input order."""

from __future__ import annotations

import contextlib
import signal
import sys
import threading
import time
from collections import deque
from collections.abc import Iterable, Iterator
from concurrent.futures import CancelledError, Future, wait
from dataclasses import dataclass, field
from typing import Any

from ._api import (
    ControlRun,
    Problem,
    StopFlag,
    finish,
    prepare,
    readable,
    run,
    run_control,
    with_controls,
)
from ._compare import Interval
from ._outcomes import Failure, Outcome, interrupted
from ._progress import Heartbeat, Watch, bar_type
from ._results import Record
from ._runners import GUARD_NEEDED, INTERRUPTED, NOT_RUN, STOP_SIGNALS, NotRun, Runner, StopSignal, Task
from ._shuffle import ShuffleKind

__all__ = ["Batch"]


def _stopped_by_ctrl_c(future: Future[Any]) -> bool:
    """True for a run done on this thread that the first Ctrl-C stopped with its answer."""
    if not future.done() or future.cancelled() or future.exception() is not None:
        return False
    answer = future.result()
    return (answer.stopped if isinstance(answer, ControlRun) else answer["stopped"]) == "interrupt"


@dataclass
class _Entry:
    """A problem taken in: its runs in flight (its own first, then its shuffles'), or the failure
    known before anything ran."""

    position: int
    targets: tuple[Any, ...]
    id: str | None = None
    description: str | None = None
    problem: Problem | None = None
    futures: list[Future[Any]] = field(default_factory=list)
    failure: Failure | None = None
    counted: int = 0  # runs the progress bar has counted

    @classmethod
    def of(cls, position: int, targets: Any) -> _Entry:
        if isinstance(targets, Record):
            return cls(position, readable(targets), targets.id, targets.description)
        return cls(position, readable(targets))

    def names(self) -> dict[str, Any]:
        return {} if self.id is None else {"id": self.id, "description": self.description}


class Batch:
    """The one loop of every batch: takes problems in as the runner has room, waits for each in
    turn, and turns what happens to it (an answer, a failure, Ctrl-C, a runner gone) into its
    outcome."""

    def __init__(
        self,
        runner: Runner,
        inputs: Iterable[Any],
        options: tuple[Any, ...],
        controls: int = 0,
        shuffle: ShuffleKind = "letters",
        heard: list[int] | None = None,
        stop: StopFlag | None = None,
    ) -> None:
        self.runner = runner
        # The caller's stop: runs on this thread watch it themselves, others are asked as by Ctrl-C.
        self.stop = stop
        if stop is not None and runner.here:
            runner.stop = stop
        self.source = enumerate(inputs)
        self.options = options
        self.controls = controls
        self.shuffle = shuffle
        self.pending: deque[_Entry] = deque()
        self.watch: Watch | None = None
        self.bar: Any = None
        # Once set, nothing more is taken in, and what has not finished is not run for this reason.
        self.why_not: str | None = None
        self.stopping = False  # Ctrl-C came once
        self.signals = _Signals(heard)
        self.answers = True  # the runs not finished will still answer
        self.stopped_at: float | None = None  # when Ctrl-C came, on the monotonic clock
        self.answered = False  # some problem has
        self.runs = 1 + controls  # of each problem, counted by the bar
        self.heartbeat: Heartbeat | None = None

    def take(self) -> bool:
        """Takes in the next problem and hands its runs to the runner; False when there is none
        to take. Once the batch is stopped, the rest of the input is still read, each problem
        not run."""
        self.look_at_stop()
        if self.signals.unheeded(self.stopping):
            self.interrupt()
        try:
            position, targets = next(self.source)
        except StopIteration:
            return False
        entry = _Entry.of(position, targets)
        self.pending.append(entry)
        if self.why_not is None and self.prepare(entry, targets):
            self.hand_over(entry, self.tasks(entry))
        return True

    def prepare(self, entry: _Entry, targets: Any) -> bool:
        """Checks the problem's targets; False when they fail, the failure its outcome."""
        try:
            entry.problem = prepare(targets)
        except Exception as exc:
            entry.failure = Failure.of(entry.position, entry.targets, exc)
            return False
        entry.targets = entry.problem.targets
        return True

    def tasks(self, entry: _Entry) -> list[Task]:
        """The problem's own run, then its shuffles'."""
        problem = entry.problem
        assert problem is not None
        tasks: list[Task] = [(run, (problem.encoded, *self.options))]
        tasks += [
            (run_control, (problem.targets, self.shuffle, entry.position, number, *self.options))
            for number in range(self.controls)
        ]
        return tasks

    def hand_over(self, entry: _Entry, tasks: list[Task]) -> None:
        for task in tasks:
            if entry.futures and self.why_not is not None:
                break  # Ctrl-C stopped this problem's last run on this thread
            try:
                with self.signals.solving():
                    future = self.runner.submit(task, self.watch)
            except KeyboardInterrupt:
                # Between two runs on this thread; within one, the core keeps the first Ctrl-C.
                self.interrupt()
                break
            except Exception as exc:
                if isinstance(exc, RuntimeError) and str(exc) == GUARD_NEEDED:
                    raise
                if not entry.futures:
                    entry.failure = Failure.of(entry.position, entry.targets, exc, **entry.names())
                    return
                future = Future()
                future.set_exception(exc)
            entry.futures.append(future)
            if self.runner.here:
                self.tick()
                if _stopped_by_ctrl_c(future) and not self.stopping:
                    self.stopping = True
                    self.why_not = INTERRUPTED

    def tick(self) -> None:
        """Counts on the progress bar the runs that have finished since it last looked."""
        if self.bar is None:
            return
        done = 0
        for entry in self.pending:
            finished = sum(f.done() for f in entry.futures)
            done += finished - entry.counted
            entry.counted = finished
        if done:
            self.bar.update(done)

    def fill(self) -> None:
        while len(self.pending) < self.runner.window and self.take():
            pass

    def interrupt(self) -> None:
        """The first Ctrl-C: nothing more is taken in, the problems that can stop with their
        answers are asked to, the rest will not run. The second ends the batch."""
        if self.stopping or len(self.signals.heard) > 1:
            raise self.signals.ended()
        self.stopping = True
        self.why_not = INTERRUPTED
        self.stopped_at = time.monotonic()
        self.answers = self.runner.interrupt()
        # Those not started will not start; those running on our own workers answer.
        if not (self.answers and self.runner.cancel_ends_runs):
            self.cancel()

    def look_at_stop(self) -> None:
        """The caller's stop, once set, stops the batch as the first Ctrl-C does."""
        if self.stop is not None and not self.stopping and self.stop.is_set():
            self.interrupt()

    def cancel(self) -> None:
        for entry in self.pending:
            for future in entry.futures:
                future.cancel()

    def settle(self, entry: _Entry) -> None:
        """Waits until the entry's runs are done, or will not be: after Ctrl-C those that cannot
        answer are left behind, and once the runner is lost, all of them."""
        while True:
            waiting = [f for f in entry.futures if not f.done()]
            if not waiting or (self.why_not is not None and not self.answers) or self.too_late():
                return
            try:
                wait(waiting, timeout=0.5 if self.stop is None else 0.05)
            except KeyboardInterrupt:
                self.interrupt()
                continue
            if self.signals.unheeded(self.stopping):
                self.interrupt()
                continue
            if self.stop is not None and not self.stopping and self.stop.is_set():
                self.interrupt()
                continue
            lost = self.runner.lost()
            if lost is not None:
                self.why_not, self.answers = f"not run: {lost}", False
                self.cancel()
                return
            self.runner.check()
            self.tick()

    def too_late(self) -> bool:
        """Whether the runs asked to stop have had their time to answer."""
        within = self.runner.answer_within
        return (
            within is not None and self.stopped_at is not None and time.monotonic() - self.stopped_at > within
        )

    def why(self) -> str:
        """Why a problem did not run: Ctrl-C, the runner lost, or its executor cancelled it."""
        if self.why_not is None:
            lost = self.runner.lost()
            if lost is None:
                return "not run: its executor cancelled it"
            self.why_not, self.answers = f"not run: {lost}", False
            self.cancel()
        return self.why_not

    def outcome(self, entry: _Entry) -> Outcome:
        if entry.failure is not None:
            return entry.failure
        names = entry.names()
        if not entry.futures:
            return Failure(entry.position, entry.targets, NOT_RUN, self.why_not or INTERRUPTED, **names)
        self.settle(entry)
        future = entry.futures[0]
        if not future.done() or future.cancelled():
            future.cancel()
            return Failure(entry.position, entry.targets, NOT_RUN, self.why(), **names)
        try:
            answer = future.result()
        except (NotRun, CancelledError):
            return Failure(entry.position, entry.targets, NOT_RUN, self.why(), **names)
        except Exception as exc:
            fatal = self.runner.fatal(exc, self.answered)
            if fatal is not None:
                raise fatal from exc
            if self.runner.lost() is not None:
                return Failure(entry.position, entry.targets, NOT_RUN, self.why(), **names)
            return Failure.of(entry.position, entry.targets, exc, **names)
        self.answered = True
        assert entry.problem is not None
        result = finish(entry.problem, answer, self.options[0])
        if not self.controls:
            return result
        runs: list[Interval | None] = []
        for control in entry.futures[1:]:
            ran, interval = self.control(control)
            if ran:
                runs.append(interval)
        not_run = self.controls - len(runs)
        stopped = None
        if not_run:
            why = self.why_not or self.why()
            stopped = "interrupt" if why == INTERRUPTED else why.removeprefix("not run: ")
        return with_controls(result, self.shuffle, runs, not_run, stopped)

    def control(self, future: Future[Any]) -> tuple[bool, Interval | None]:
        """Whether a shuffle ran to its end, and its interval then (None when it failed). One
        that Ctrl-C stopped did not: its bounds say only how far it had got."""
        if not future.done() or future.cancelled():
            future.cancel()
            return False, None
        try:
            ran: ControlRun = future.result()
        except (NotRun, CancelledError):
            return False, None
        except Exception as exc:
            fatal = self.runner.fatal(exc, self.answered)
            if fatal is not None:
                raise fatal from exc
            return self.runner.lost() is None, None
        if ran.stopped == "interrupt":
            return False, None
        return True, (ran.joins, ran.lower_bound)

    def outcomes(self, total: int | None, progress: bool) -> Iterator[Outcome]:
        finished = False
        self.signals.catch(self.runner.here)
        try:
            self.start(total, progress)
            while self.pending:
                entry = self.pending[0]
                outcome = self.outcome(entry)
                self.pending.popleft()
                self.heed(outcome)
                if not self.runner.here:
                    self.fill()  # keeps the workers busy while the caller handles this outcome
                self.count_done(entry)
                yield outcome
                if self.signals.unheeded(self.stopping):
                    self.interrupt()
                self.look_at_stop()
                if self.runner.here:
                    self.fill()  # solving the next one here would hold this outcome back
            finished = True
        finally:
            self.end(finished)

    def start(self, total: int | None, progress: bool) -> None:
        self.runner.start()
        if not self.runner.here:
            self.fill()  # forks the workers before the heartbeat thread starts
        if progress:
            self.bar = bar_type()(
                total=None if total is None else total * self.runs,
                file=sys.stderr,
                unit="run" if self.controls else "problem",
                dynamic_ncols=True,
            )
            if self.runner.here:
                self.watch = Watch(self.options[1])
            self.heartbeat = Heartbeat(self.bar, self.watch)
        self.fill()

    def heed(self, outcome: Outcome) -> None:
        """Ctrl-C that reached the problem itself: it answered; the rest are not run."""
        if interrupted(outcome) and not self.stopping:
            self.stopping = True
            self.why_not = INTERRUPTED
            self.cancel()

    def count_done(self, entry: _Entry) -> None:
        if self.bar is not None:
            self.tick()
            # What did not run, or failed before running, is done with all the same.
            self.bar.update(self.runs - min(entry.counted, self.runs))

    def end(self, finished: bool) -> None:
        self.signals.release()
        if self.heartbeat is not None:
            self.heartbeat.close()
        if self.bar is not None:
            self.bar.close()
        self.cancel()
        self.runner.close(finished and self.why_not is None)


class _Signals:
    """The stop signals a batch takes from the interpreter while it runs: Ctrl-C raised while the
    batch waits on others' threads or processes could land in any code on this thread, such as
    an executor's own callbacks, which swallow it (on this thread the core takes it instead);
    SIGTERM and SIGHUP would end the process and lose every answer. The first stops the batch,
    the second ends it; a handler the caller set stays."""

    def __init__(self, heard: list[int] | None) -> None:
        self.heard = [] if heard is None else heard  # the stop signals that came, in turn
        self.here = False  # the runs are on this thread
        self.running = False  # one is under way
        self.previous: dict[int, Any] = {}  # the handlers to put back

    def catch(self, here: bool) -> None:
        self.here = here
        if threading.current_thread() is not threading.main_thread():
            return
        for name in STOP_SIGNALS:
            number = getattr(signal, name)
            handler = signal.getsignal(number)
            if number == signal.SIGINT:
                # On this thread too: between two runs a raised KeyboardInterrupt would land in
                # the caller's writing of an outcome, and the rest of the batch would be lost.
                ours = handler is signal.default_int_handler
            else:
                ours = handler == signal.SIG_DFL
            if ours:
                self.previous[number] = handler
                signal.signal(number, self.on_signal)

    def release(self) -> None:
        for number, handler in self.previous.items():
            signal.signal(number, handler)
        self.previous = {}

    def on_signal(self, signum: int, frame: Any) -> None:
        # Only a run on this thread hears it raised, as the core takes it; elsewhere the loop
        # acts on it.
        self.heard.append(signum)
        if len(self.heard) > 1 or (self.here and self.running):
            raise self.ended()

    def unheeded(self, stopping: bool) -> bool:
        """True when a signal came that the batch has not acted on."""
        return bool(self.heard) and not stopping

    @contextlib.contextmanager
    def solving(self) -> Iterator[None]:
        self.running = True
        try:
            yield
        finally:
            self.running = False

    def ended(self) -> KeyboardInterrupt:
        """What a second stop ends the batch with: KeyboardInterrupt, saying which signal it was."""
        last = self.heard[-1] if self.heard else signal.SIGINT
        return KeyboardInterrupt() if last == signal.SIGINT else StopSignal(last)
