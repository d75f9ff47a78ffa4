"""The progress bar of a batch: a bar that ticks while one long problem runs, and the numbers the
index engine has proven on it so far."""

from __future__ import annotations

import functools
import threading
import time
from typing import Any


@functools.cache
def bar_type() -> Any:
    from tqdm import tqdm

    class _Bar(tqdm):  # type: ignore[type-arg]
        # No monitor thread: the heartbeat redraws instead, and a thread would make forking unsafe.
        monitor_interval = 0

    return _Bar


class Watch:
    """What the engine has proven so far on the problem running here, for the progress line."""

    def __init__(self, timeout: float | None) -> None:
        self.timeout = timeout
        self.deadline: float | None = None
        self.joins: int | None = None
        self.lower = 0

    def start(self) -> None:
        self.joins = None
        if self.timeout is not None:
            self.deadline = time.monotonic() + self.timeout

    def __call__(self, joins: int, lower: int) -> None:
        self.joins, self.lower = joins, lower

    def line(self) -> str:
        """The numbers as the bar shows them, such as "joins 195, proven >= 152, gap 43, 4s left".

        >>> w = Watch(None); w(195, 152); w.line()
        'joins 195, proven >= 152, gap 43'
        """
        parts = []
        if self.joins is not None:
            parts.append(f"joins {self.joins}, proven >= {self.lower}, gap {self.joins - self.lower}")
        if self.deadline is not None:
            parts.append(f"{max(0.0, self.deadline - time.monotonic()):.0f}s left")
        return ", ".join(parts)


class Heartbeat:
    """Redraws the bar twice a second so its elapsed time ticks while one long problem runs, with
    the pathway's joins and the proven bound of the problem running here."""

    def __init__(self, bar: Any, watch: Watch | None = None) -> None:
        self.stop = threading.Event()
        self.thread = threading.Thread(
            target=self._beat, args=(bar, watch), name="motifloom-progress", daemon=True
        )
        self.thread.start()

    def _beat(self, bar: Any, watch: Watch | None) -> None:
        while not self.stop.wait(0.5):
            if watch is not None:
                bar.set_postfix_str(watch.line(), refresh=False)
            bar.refresh()

    def close(self) -> None:
        self.stop.set()
        self.thread.join()
