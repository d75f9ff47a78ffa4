"""Answers kept as json: read back as results, and checked against their targets without trusting
the run that made them."""

from __future__ import annotations

import dataclasses
import json
import os
import re
from collections.abc import Iterator, Sequence
from typing import Any, NamedTuple

from ._errors import UsageError
from ._fields import STATS
from ._grammar import Grammar
from ._outcomes import Failure, Outcome
from ._results import STAT_FIELDS, Join, Pathway, Result, RunStats
from ._words import plural

__all__ = ["Finding", "check_json", "read_json"]

# A target that --targets short (or json, for a long one its plan builds) cut to its first characters.
_SHORTENED = re.compile(r"… \(([\d,]+) characters?\)$")
_RESULT_FIELDS = {f.name for f in dataclasses.fields(Result)}
_NEEDED = ("position", "index", "upper_bound", "lower_bound", "optimal", "pathways")


class _Line(NamedTuple):
    number: int  # from 1
    record: dict[str, Any] | None
    problem: str | None  # why the line is not a record


def _lines(path: str | os.PathLike[str]) -> Iterator[_Line]:
    """The records of an answer file, one a line; a line that is not one says why."""
    name = os.fspath(path)
    try:
        stream = open(name, encoding="utf-8")
    except OSError as exc:
        raise UsageError(f"cannot read {name}: {exc.strerror or exc}") from None
    with stream:
        number = 0
        try:
            for number, line in enumerate(stream, 1):
                if not line.strip():
                    continue
                try:
                    record = json.loads(line)
                except json.JSONDecodeError as exc:
                    if number == 1 and not line.lstrip().startswith("{"):
                        raise UsageError(f"{name} is not json: {exc}") from None
                    cut = not line.endswith("\n")
                    why = "is cut short (the file ends inside it)" if cut else f"is not json ({exc})"
                    yield _Line(number, None, f"line {number} {why}")
                    continue
                if not isinstance(record, dict) or any(k not in record for k in ("position", "error")):
                    raise UsageError(f"{name} line {number} is not a motifloom answer: no position or error")
                yield _Line(number, record, None)
        except UnicodeDecodeError as exc:
            raise UsageError(f"{name} is not json: not UTF-8 ({exc.reason})") from None
        if number == 0:
            raise UsageError(f"{name} holds no answer")


def _plan(shown: Any) -> Sequence[Join[str]]:
    """A pathway's plan as json holds it: rules, or the spelled-out joins of older answers."""
    if isinstance(shown, dict):
        return Grammar.of_rules(shown.get("rules") or [])
    return tuple(Join(j["left"], j["right"], j["product"]) for j in shown or [])


def _targets(record: dict[str, Any], plans: list[Any]) -> tuple[str, ...]:
    """The targets as written, or as the first plan builds them where they were written short."""
    written = list(record.get("targets") or [])
    built = plans[0] if plans and isinstance(plans[0], dict) else None
    rules = built.get("targets") if built else None
    if rules is None:
        return tuple(written)
    grammar = Grammar.of_rules(built.get("rules") or []) if built else None
    targets = []
    for k, rule in enumerate(rules):
        given = written[k] if k < len(written) else None
        whole = given is not None and not _SHORTENED.search(given)
        if whole or grammar is None or rule is None:
            targets.append(given or "")
        else:
            targets.append(grammar.product(rule))
    return tuple(targets)


def _outcome(record: dict[str, Any]) -> Outcome:
    if record.get("error"):
        error, _, message = str(record["error"]).partition(": ")
        targets = tuple(record.get("targets") or ())
        return Failure(
            record["position"], targets, error, message, record.get("id"), record.get("description")
        )
    missing = [k for k in _NEEDED if k not in record]
    if missing:
        raise ValueError(f"problem {record['position'] + 1} has no {', '.join(missing)}")
    shown = record["pathways"] or []
    plans = [p.get("plan") for p in shown]
    targets = _targets(record, plans)
    pathways = tuple(
        Pathway(
            p["index"],
            tuple((r["substring"], r["count"]) for r in p.get("reused") or ()),
            _plan(plan),
            targets,
            None if record["optimal"] else record["lower_bound"],
        )
        for p, plan in zip(shown, plans)
    )
    counters = record.get(STATS) or {}
    stats = RunStats(**{k: counters.get(k) for k in STAT_FIELDS})
    values = {
        k: v for k, v in record.items() if k in _RESULT_FIELDS and k not in ("targets", "pathways", "stats")
    }
    values["elapsed"] = values.get("elapsed") or 0.0
    return Result(targets=targets, pathways=pathways, stats=stats, **values)


def read_json(path: str | os.PathLike[str]) -> list[Outcome]:
    """The outcomes a json answer of the command line holds (``--format json``), each a `Result`
    or a `Failure` in its place, in the order written. A plan comes back as its rules, each
    `Join` spelled out when read, and a target written short is spelled out from the plan that
    builds it. Answers written before plans were rules read the same. ValueError for a file that
    is not such an answer, or is cut short."""
    outcomes = []
    try:
        for line in _lines(path):
            if line.record is None:
                raise ValueError(f"{os.fspath(path)} {line.problem}")
            try:
                outcomes.append(_outcome(line.record))
            except (LookupError, TypeError, AttributeError, ValueError) as exc:
                raise ValueError(
                    f"{os.fspath(path)} line {line.number} is not a motifloom answer: {exc}"
                ) from None
    except UsageError as exc:
        raise ValueError(str(exc)) from None
    return outcomes


class Finding(NamedTuple):
    """What a check found of one problem (``problem`` from 1, 0 for a line that is no problem's):
    ``holds`` when every check passed, and ``line`` says what holds or the first thing that does not."""

    problem: int
    holds: bool
    line: str


def _check_pathway(
    k: int, shown: dict[str, Any], record: dict[str, Any], targets: Sequence[str]
) -> str | None:
    """Why pathway k of a record does not build its targets in its index of joins; None if it does."""
    plan = shown.get("plan")
    if plan is None:
        return f"pathway {k} has no plan to check"
    try:
        if isinstance(plan, dict):
            grammar: Grammar[str] = Grammar.of_rules(plan.get("rules") or [])
        else:
            joins = _plan(plan)
            for n, j in enumerate(joins, 1):
                if j.left + j.right != j.product:
                    return f"pathway {k}: join {n} does not make its product"
            grammar = Grammar.of_plan(joins, targets)
    except ValueError as exc:
        return f"pathway {k}: {exc}"
    except (KeyError, TypeError, AttributeError):
        return f"pathway {k}: its plan is not a list of rules"
    if len(grammar) != shown.get("index") or len(grammar) != record["index"]:
        return f"pathway {k} has {plural(len(grammar), 'rule')} for an index of {record['index']}"
    rules = plan.get("targets") if isinstance(plan, dict) else None
    for n, target in enumerate(targets, 1):
        if len(target) < 2:
            continue
        rule = rules[n - 1] if rules is not None and n <= len(rules) else grammar.builds(target)
        if not isinstance(rule, int) or not 1 <= rule <= len(grammar) or grammar.length(rule) != len(target):
            return f"pathway {k} does not build target {n}"
        if grammar.product(rule) != target:
            return f"pathway {k}: rule {rule} is not target {n}"
    return None


def _check(record: dict[str, Any], targets: Sequence[str] | None) -> tuple[bool, str]:
    if record.get("error"):
        return False, f"no answer to check: {record['error']}"
    missing = [k for k in _NEEDED if k not in record]
    if missing:
        return False, f"not an answer: no {', '.join(missing)}"
    if targets is None:
        written = record.get("targets")
        if written is None or any(_SHORTENED.search(t) for t in written):
            return False, "its targets are not written in full: give them (-f FILE or as arguments)"
        targets = written
    shown = record["pathways"] or []
    if not shown:
        return False, "no pathway to check"
    for k, pathway in enumerate(shown, 1):
        why = _check_pathway(k, pathway, record, targets)
        if why is not None:
            return False, why
    index, lower = record["index"], record["lower_bound"]
    if not lower <= index:
        return False, f"the lower bound {lower} is above the index {index}"
    if record["optimal"] and lower != index:
        return False, f"called optimal, but the lower bound {lower} is below the index {index}"
    built = "the target" if len(targets) == 1 else f"the {len(targets)} targets"
    plans = "the plan's" if len(shown) == 1 else f"each of {len(shown)} plans'"
    return (
        True,
        f"holds: {plans} {plural(index, 'rule')} build {built}; lower bound {lower:,} <= index {index:,}",
    )


def check_json(path: str | os.PathLike[str], targets: Sequence[Sequence[str]] | None = None) -> list[Finding]:
    """Replays every plan of a json answer: each rule's parts exist before it, the targets come
    out, the rules number the index, and the lower bound is at most the index. ``targets`` are
    each problem's, in the order of the input (else those the answer holds in full). One
    `Finding` a problem, and one for each line that is no answer. ValueError for a file that
    is not a json answer of this tool."""
    findings = []
    seen = 0
    try:
        for line in _lines(path):
            if line.record is None:
                # Most likely a problem's record: the problems count it.
                seen += 1
                findings.append(Finding(0, False, line.problem or ""))
                continue
            position = line.record.get("position")
            if not isinstance(position, int):
                findings.append(Finding(0, False, f"line {line.number} has no place in the input"))
                continue
            seen += 1
            given = None
            if targets is not None:
                if position >= len(targets):
                    findings.append(Finding(position + 1, False, "not among the targets given"))
                    continue
                given = list(targets[position])
            try:
                holds, said = _check(line.record, given)
            except (LookupError, TypeError, AttributeError, ValueError) as exc:
                holds, said = (
                    False,
                    f"line {line.number} is not an answer as written: {type(exc).__name__}: {exc}",
                )
            findings.append(Finding(position + 1, holds, said))
    except UsageError as exc:
        raise ValueError(str(exc)) from None
    if targets is not None and seen < len(targets):
        findings.append(
            Finding(0, False, f"{plural(len(targets) - seen, 'problem')} of the targets not in the answer")
        )
    return findings


def check_command(args: Any) -> int:
    """``motifloom --check ANSWER``: one line a problem, exit 0 when everything holds, else 1."""
    from ._readers import gather

    targets = None
    if args.file is not None or args.targets:
        targets = [e.targets for e in gather(args) if not (e.id is not None and e.targets == [""])]
    try:
        findings = check_json(args.check, targets)
    except ValueError as exc:
        raise UsageError(str(exc)) from None
    for finding in findings:
        where = f"problem {finding.problem}: " if finding.problem else ""
        print(f"{where}{finding.line}")
    return 0 if all(f.holds for f in findings) else 1
