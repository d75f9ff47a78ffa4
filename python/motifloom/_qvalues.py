"""The rank test over a batch: its q-values, which only the whole batch gives, its verdicts at a
level, and the count of what each verdict decided."""

from __future__ import annotations

import contextlib
import dataclasses
import math
import threading
from collections import Counter
from collections.abc import Iterable, Sequence
from typing import IO, Any

from ._compare import ALPHA, check_alpha, rank_verdict
from ._outcomes import Failure, Outcome
from ._results import Result
from ._words import plural

__all__ = ["Tally", "TestedWriter", "at_alpha", "fewest_shuffles", "q_values", "with_q_values"]

STATS_NEEDED = "q-values need scipy: pip install scipy"


def fewest_shuffles(alpha: float) -> int:
    """The fewest shuffles whose smallest p-value, 1 / (N + 1), reaches ``alpha``.

    >>> fewest_shuffles(0.05), fewest_shuffles(0.01), fewest_shuffles(0.3)
    (19, 99, 3)
    """
    # The smallest N with 1 / (N + 1) <= alpha, kept off float noise at whole reciprocals.
    return max(math.ceil(1 / alpha - 1e-9) - 1, 0)


def _load_scipy() -> None:
    with contextlib.suppress(ImportError):
        import scipy.stats  # noqa: F401


def q_values(p: Sequence[float]) -> list[float]:
    """Benjamini-Hochberg q-values of ``p``, in its order."""
    if not p:
        return []
    try:
        from scipy.stats import false_discovery_control
    except ImportError:
        raise ImportError(STATS_NEEDED) from None
    return [float(q) for q in false_discovery_control(list(p), method="bh")]


def at_alpha(outcome: Outcome, alpha: float) -> Outcome:
    """The outcome with its rank test's verdict taken at ``alpha`` from its p-values."""
    if isinstance(outcome, Failure) or outcome.control_p_lower is None:
        return outcome
    test = rank_verdict(outcome.control_p_lower, outcome.control_p_higher, alpha)
    return outcome if test == outcome.control_test else dataclasses.replace(outcome, control_test=test)


def with_q_values(outcomes: Iterable[Outcome], *, alpha: float = ALPHA, fdr: bool = False) -> list[Outcome]:
    """The outcomes of a batch, each result with controls given the Benjamini-Hochberg q-values of
    its rank test over all of them (each direction on its own), as scipy's
    ``false_discovery_control`` computes them; with ``fdr`` its ``control_test`` is then taken
    from the q-values at ``alpha``, else it stays as its p-values gave it. Needs scipy.

    >>> from motifloom import Result
    >>> rs = [Result(("A",), 0, 0, 0, True, (), control_p_lower=p, control_p_higher=1.0) for p in
    ...     (0.01, 0.04, 0.5)]
    >>> [(r.control_q_lower, r.control_test) for r in with_q_values(rs, fdr=True)]
    [(0.03, 'lower'), (0.06, 'neither'), (0.5, 'neither')]
    """
    alpha = check_alpha(alpha)
    given = list(outcomes)
    tested = [k for k, o in enumerate(given) if isinstance(o, Result) and o.control_p_lower is not None]
    results: list[Result[Any]] = [given[k] for k in tested]  # type: ignore[misc]
    lower = q_values([r.control_p_lower or 1.0 for r in results])
    higher = q_values([r.control_p_higher or 1.0 for r in results])
    for k, r, q_low, q_high in zip(tested, results, lower, higher):
        test = rank_verdict(q_low, q_high, alpha) if fdr else r.control_test
        given[k] = dataclasses.replace(r, control_q_lower=q_low, control_q_higher=q_high, control_test=test)
    return given


class Tally:
    """What each verdict decided over a batch, for its closing summary: ``add`` each outcome as it
    comes (with or without its q-values), then read ``lines``."""

    def __init__(self, alpha: float = ALPHA, fdr: bool = False) -> None:
        self.alpha, self.fdr = alpha, fdr
        # problem from 1, id, p-values, the verdict of the bounds
        self.rows: list[tuple[int, str | None, float, float, str]] = []
        #: Each problem's verdict by the q-values, by its position, once `lines` has counted them.
        self.verdicts: dict[int, str] = {}

    def add(self, position: int, outcome: Outcome) -> None:
        if isinstance(outcome, Failure) or outcome.control_p_lower is None:
            return
        p_higher = 1.0 if outcome.control_p_higher is None else outcome.control_p_higher
        verdict = outcome.control_verdict or "inconclusive"
        self.rows.append((position + 1, outcome.id, outcome.control_p_lower, p_higher, verdict))

    def lines(self, decided: bool = False) -> list[str]:
        """The summary, a line for each way of judging; with ``decided`` also a line for each
        problem the q-values decide.

        >>> t = Tally()
        >>> for k, (p, verdict) in enumerate([(0.01, "lower"), (0.04, "inconclusive"), (0.5, "higher")]):
        ...     t.add(k, Result(("A",), 0, 0, 0, True, (), control_p_lower=p, control_p_higher=1.0,
        ...         control_verdict=verdict))
        >>> print("\n".join(t.lines(decided=True)))
        controls of 3 problems, the index found with this budget ranked among its shuffles' at alpha 0.05:
          by p-value: 2 lower, 0 higher, 1 neither
          by q-value (false discovery rate 0.05 over the batch): 1 lower, 0 higher, 2 neither
          by the proven bounds: 1 lower, 1 higher, 1 inconclusive
          problem 1: lower, q 0.03
        """
        if not self.rows:
            return []
        p_lower = [r[2] for r in self.rows]
        p_higher = [r[3] for r in self.rows]
        q_lower, q_higher = q_values(p_lower), q_values(p_higher)
        by_p: Counter[str] = Counter(rank_verdict(lo, hi, self.alpha) for lo, hi in zip(p_lower, p_higher))
        by_q_each: list[str] = [rank_verdict(lo, hi, self.alpha) for lo, hi in zip(q_lower, q_higher)]
        by_q: Counter[str] = Counter(by_q_each)
        self.verdicts = {row[0] - 1: verdict for row, verdict in zip(self.rows, by_q_each)}
        bounds = Counter(r[4] for r in self.rows)

        def counts(c: Counter[str], last: str) -> str:
            return f"{c['lower']} lower, {c['higher']} higher, {c[last]} {last}"

        given = ", the verdicts given (--fdr)" if self.fdr else ""
        lines = [
            f"controls of {plural(len(self.rows), 'problem')}, the index found with this budget ranked"
            f" among its shuffles' at alpha {self.alpha:g}:",
            f"  by p-value: {counts(by_p, 'neither')}",
            f"  by q-value (false discovery rate {self.alpha:g} over the batch{given}):"
            f" {counts(by_q, 'neither')}",
            f"  by the proven bounds: {counts(bounds, 'inconclusive')}",
        ]
        if decided:
            for row, verdict, q_low, q_high in zip(self.rows, by_q_each, q_lower, q_higher):
                if verdict != "neither":
                    name = "" if row[1] is None else f" ({row[1]})"
                    q = q_low if verdict == "lower" else q_high
                    lines.append(f"  problem {row[0]}{name}: {verdict}, q {q:.3g}")
        return lines


class TestedWriter:
    """Between a batch with controls and its writer: a format that carries the q-values (json,
    csv) is written when the batch ends, since they need every p-value of it; text is written as
    each problem comes, its q-values in the summary at the end. The summary goes to ``summary``
    (standard error beside records, the output itself beside text)."""

    def __init__(self, writer: Any, summary: IO[str], hold: bool) -> None:
        self.writer, self.summary, self.hold = writer, summary, hold
        self.tally = Tally(writer.alpha, writer.fdr)
        self.held: list[tuple[int, Any, Outcome]] = []
        self.loading: threading.Thread | None = None

    def write(self, position: int, entry: Any, outcome: Outcome) -> None:
        if self.loading is None:
            # scipy takes seconds to load: loaded while the batch runs, not after it. Not before
            # the first outcome, when the workers may still be forked, which a thread in the
            # middle of an import would leave locked in them.
            self.loading = threading.Thread(target=_load_scipy, name="motifloom-scipy", daemon=True)
            self.loading.start()
        self.tally.add(position, outcome)
        if self.hold:
            self.held.append((position, entry, outcome))
        else:
            self.writer.write(position, entry, outcome)

    def finish(self) -> None:
        """Writes what was held, with its q-values, then the summary; once."""
        held, self.held = self.held, []
        if self.loading is not None:
            self.loading.join()
        if held:
            tested = with_q_values((o for _, _, o in held), alpha=self.tally.alpha, fdr=self.tally.fdr)
            for (position, entry, _), outcome in zip(held, tested):
                self.writer.write(position, entry, outcome)
        lines = self.tally.lines(decided=self.writer.fdr and not self.hold)
        self.tally.rows = []
        if lines:
            self.summary.write(("\n" if not self.hold else "") + "".join(line + "\n" for line in lines))
            self.summary.flush()
