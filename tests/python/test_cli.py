"""The command line, run as a user runs it: formats parsed back, exit statuses, error lines."""

from __future__ import annotations

import csv
import dataclasses
import io
import json
import os
import pty
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Any

import pytest

from motifloom import RunStats, assemble

STATS = [f.name for f in dataclasses.fields(RunStats)]
MOTIFLOOM = shutil.which("motifloom", path=os.path.dirname(sys.executable))


def cli(*args: str, stdin: str = "", cwd: Path | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", "motifloom", *args],
        input=stdin,
        capture_output=True,
        text=True,
        timeout=120,
        cwd=cwd,
    )


def json_records(out: str) -> list[dict[str, Any]]:
    return [json.loads(line) for line in out.splitlines()]


def csv_records(out: str) -> list[dict[str, Any]]:
    """The CSV rows in the shape of the JSON records: nested fields are JSON, counters are columns."""
    records = []
    for row in csv.DictReader(io.StringIO(out)):
        record: dict[str, Any] = {"stats": {}}
        for key, value in row.items():
            parsed = None if value == "" else value if key in ("error", "stopped") else json.loads(value)
            if key in STATS:
                record["stats"][key] = parsed
            else:
                record[key] = parsed
        records.append(record)
    return records


def as_record(problem: int, targets: list[str], seed: int) -> dict[str, Any]:
    r = assemble(targets, seed=seed)
    return {
        "problem": problem,
        "targets": targets,
        "index": r.index,
        "upper_bound": r.upper_bound,
        "lower_bound": r.lower_bound,
        "optimal": r.optimal,
        "stopped": r.stopped,
        "pathways": [
            {"index": p.index, "reused": [{"substring": s, "count": n} for s, n in p.reused]}
            for p in r.pathways
        ],
    }


def test_console_script_is_installed() -> None:
    assert MOTIFLOOM is not None
    done = subprocess.run([MOTIFLOOM, "--version"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout.split()[0]) == (0, "motifloom")


def test_text_shows_the_index_and_pathways() -> None:
    done = cli("ABRACADABRA", "--seed", "1")
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert done.stdout.splitlines() == [
        "problem 1: ABRACADABRA",
        "  assembly index 7, optimal (upper bound 10)",
        "  pathway 1: ABRA x1",
    ]


@pytest.mark.parametrize(("fmt", "parse"), [("json", json_records), ("csv", csv_records)])
def test_json_and_csv_carry_every_field(fmt: str, parse: Any) -> None:
    targets = ["ABRACADABRA", "ABCABC", "Ünïcödé Ünï"]
    done = cli(*targets, "--each", "--jobs", "2", "--format", fmt, "--seed", "3")
    assert done.returncode == 0, done.stderr
    records = parse(done.stdout)
    for r in records:
        assert r.pop("stats").keys() == set(STATS)
    assert records == [{**as_record(k, [t], 3), "error": None} for k, t in enumerate(targets, 1)]


@pytest.mark.parametrize(
    ("args", "stdin", "files", "problems"),
    [
        pytest.param(["AB", "ABAB"], "", {}, [["AB", "ABAB"]], id="arguments_are_one_problem"),
        pytest.param(["AB", "ABAB", "--each"], "", {}, [["AB"], ["ABAB"]], id="each_argument"),
        pytest.param(["-"], "ABAB\n\nCDCD\n", {}, [["ABAB", "CDCD"]], id="stdin_skips_blank_lines"),
        pytest.param(
            ["--file", "in.txt", "--each"],
            "",
            {"in.txt": "ABAB\r\nCDCD\r\n"},
            [["ABAB"], ["CDCD"]],
            id="file_each_line",
        ),
        pytest.param(
            ["-f", "in.fa", "--fasta"],
            "",
            {"in.fa": ">one\nACGT\nACGT\n;note\n>two\nAC GT\n"},
            [["ACGTACGT", "ACGT"]],
            id="fasta_records",
        ),
        pytest.param(
            ["--fasta", "--each", "-"], ">a\nAAAA\n>b\nCC\n", {}, [["AAAA"], ["CC"]], id="fasta_stdin"
        ),
    ],
)
def test_inputs(
    tmp_path: Path, args: list[str], stdin: str, files: dict[str, str], problems: list[list[str]]
) -> None:
    for name, text in files.items():
        (tmp_path / name).write_text(text, newline="")
    done = cli(*args, "--format", "json", stdin=stdin, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert [r["targets"] for r in json_records(done.stdout)] == problems


@pytest.mark.parametrize(
    ("args", "stdin", "message"),
    [
        pytest.param([], "", "no targets", id="nothing"),
        pytest.param(["-"], "\n\n", "no targets in standard input", id="empty_stdin"),
        pytest.param(["--file", "missing.txt"], "", "cannot read missing.txt", id="missing_file"),
        pytest.param(["--file", "bad.txt"], "", "not UTF-8", id="not_text"),
        pytest.param(["--fasta", "--file", "plain.txt"], "", "'>' header", id="not_fasta"),
        pytest.param(["AB", "--file", "plain.txt"], "", "not both", id="targets_and_file"),
        pytest.param(["AB", "-"], "", "cannot be mixed", id="dash_among_targets"),
        pytest.param(["--fasta", "AB"], "", "--fasta needs", id="fasta_without_file"),
        pytest.param(["AB", "--format", "xml"], "", "invalid choice", id="bad_format"),
        pytest.param(["AB", "--seed", "-1"], "", "--seed", id="bad_seed"),
        pytest.param(["AB", "--timeout", "soon"], "", "--timeout", id="bad_timeout"),
        pytest.param(["AB", "--jobs", "0"], "", "--jobs", id="bad_jobs"),
        pytest.param(["AB", "--memory", "0"], "", "--memory", id="no_memory"),
        pytest.param(["AB", "--memory", "2T"], "", "--memory", id="unknown_memory_unit"),
        pytest.param(["AB", "--memory", "lots"], "", "--memory", id="memory_not_a_size"),
        pytest.param(
            ["AB", "--jobs", "2", "--scheduler", "x:1"], "", "not allowed with", id="jobs_and_scheduler"
        ),
        pytest.param(["AB", "--bogus"], "", "unrecognized arguments", id="unknown_option"),
    ],
)
def test_bad_usage_is_one_line_and_status_2(
    tmp_path: Path, args: list[str], stdin: str, message: str
) -> None:
    (tmp_path / "bad.txt").write_bytes(b"AB\xff\xfe\n")
    (tmp_path / "plain.txt").write_text("ABAB\n")
    done = cli(*args, stdin=stdin, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert len(done.stderr.splitlines()) == 1, done.stderr
    assert done.stderr.startswith("motifloom: error: ")
    assert message in done.stderr


def test_a_failing_problem_is_reported_and_the_rest_kept() -> None:
    many = "".join(chr(0x4E00 + i) for i in range(300))
    done = cli("ABAB", many, "CDCD", "--each", "--jobs", "1", "--format", "json")
    assert done.returncode == 1
    records = json_records(done.stdout)
    assert [r["index"] for r in records] == [2, None, 2]
    assert records[1]["error"].startswith("ValueError: targets hold 300 distinct characters")
    assert done.stderr.splitlines() == [f"motifloom: problem 2 failed: {records[1]['error']}"]


def test_timeout_is_marked_in_every_format() -> None:
    huge = "ACGT" * 75
    text = cli(huge, "--timeout", "0.1")
    assert text.returncode == 0
    assert "stopped by the timeout" in text.stdout
    [record] = json_records(cli(huge, "--timeout", "0.1", "--format", "json").stdout)
    assert record["optimal"] is False
    assert record["lower_bound"] < record["index"] <= record["upper_bound"]


def test_no_progress_bar_when_stderr_is_not_a_terminal() -> None:
    done = cli("ABAB", "CDCD", "--each", "--jobs", "1")
    assert done.returncode == 0
    assert done.stderr == ""


@pytest.mark.parametrize(
    ("extra", "shown"), [([], True), (["--no-progress"], False)], ids=["bar", "silenced"]
)
def test_progress_bar_on_a_terminal(extra: list[str], shown: bool) -> None:
    leader, follower = pty.openpty()
    try:
        done = subprocess.run(
            [sys.executable, "-m", "motifloom", "ABAB", "CDCD", "--each", "--jobs", "1", *extra],
            stdout=subprocess.PIPE,
            stderr=follower,
            text=True,
            timeout=120,
        )
        os.close(follower)
        err = b""
        while True:
            try:
                chunk = os.read(leader, 1024)
            except OSError:  # the terminal reports its closed end as an error
                break
            if not chunk:
                break
            err += chunk
    finally:
        os.close(leader)
    assert done.returncode == 0
    assert ("2/2" in err.decode()) is shown
    assert "2/2" not in done.stdout


@pytest.mark.parametrize(
    ("text", "size"),
    [
        pytest.param("2G", 2 * 2**30, id="gibibytes"),
        pytest.param("512m", 512 * 2**20, id="mebibytes_lower_case"),
        pytest.param("800K", 800 * 2**10, id="kibibytes"),
        pytest.param("1.5M", 3 * 2**19, id="fraction"),
        pytest.param("100000", 100_000, id="bytes"),
    ],
)
def test_memory_sizes(text: str, size: int) -> None:
    from motifloom.cli import build_parser

    assert build_parser().parse_args(["AB", "--memory", text]).memory == size


def test_a_memory_stop_is_marked_in_every_format() -> None:
    huge = "ACGT" * 75
    text = cli(huge, "--memory", "100K")
    assert text.returncode == 0, text.stderr
    assert "stopped by the memory cap" in text.stdout
    [record] = json_records(cli(huge, "--memory", "100K", "--format", "json").stdout)
    assert (record["optimal"], record["stopped"]) == (False, "memory")
    assert record["stats"]["peak_bytes"] > 0
    [row] = csv_records(cli(huge, "--memory", "100K", "--format", "csv").stdout)
    assert row["stopped"] == "memory"
