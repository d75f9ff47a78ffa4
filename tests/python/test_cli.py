"""The command line, run as a user runs it: formats parsed back, exit statuses, error lines."""

from __future__ import annotations

import contextlib
import csv
import fcntl
import gzip
import io
import json
import math
import os
import pty
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
from pathlib import Path
from typing import Any

import pytest
from conftest import MOTIFLOOM, STATS, as_from_a_terminal, cli, csv_records, json_records

import motifloom
from motifloom import _grammar, _writers, assemble
from motifloom._fields import TABLE
from motifloom._writers import CONTROL_FIELDS
from motifloom.cli import CSV_DTYPES, FIELDS, LONG_FIELDS

CONSOLE_SCRIPT = shutil.which("motifloom", path=os.path.dirname(sys.executable))


def grammar_of(plan: Any, targets: list[str]) -> dict[str, Any]:
    """A plan as numbered rules, each part a letter or the number of the rule that built it."""
    number: dict[str, int] = {}
    rules = []
    for k, j in enumerate(plan, 1):
        rules.append([p if len(p) == 1 else number[p] for p in (j.left, j.right)])
        number.setdefault(j.product, k)
    return {"targets": [t if len(t) == 1 else number[t] for t in targets], "rules": rules}


def as_record(problem: int, targets: list[str], seed: int, plan: bool = True) -> dict[str, Any]:
    r = assemble(targets, seed=seed)
    return {
        "position": problem - 1,
        "problem": problem,
        "id": None,
        "description": None,
        "targets": targets,
        "length": sum(map(len, targets)),
        "index": r.index,
        "upper_bound": r.upper_bound,
        "lower_bound": r.lower_bound,
        "optimal": r.optimal,
        "stopped": r.stopped,
        "listing_stopped": r.listing_stopped,
        "engine": r.engine,
        "bound": r.bound,
        "pathways": [
            {
                "index": p.index,
                "reused": [{"substring": s, "count": n} for s, n in p.reused],
                **({"plan": grammar_of(p.plan, targets)} if plan else {}),
            }
            for p in r.pathways
        ],
        "seed": seed,
        **{name: None for name in CONTROL_FIELDS if name != "seed"},
    }


def test_console_script_is_installed() -> None:
    assert CONSOLE_SCRIPT is not None
    done = subprocess.run([CONSOLE_SCRIPT, "--version"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout.split()[0]) == (0, "motifloom")


def test_one_call_loads_neither_the_process_pool_nor_the_bar() -> None:
    # Both would double the start-up of every call from a shell.
    script = (
        "import sys\n"
        "from motifloom.cli import run\n"
        "run(['--pathways', '1', 'ABRACADABRA'])\n"
        "heavy = ('tqdm', 'multiprocessing', 'concurrent.futures.process')\n"
        "print(sorted(m for m in heavy if m in sys.modules))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "[]"


def test_text_shows_the_index_and_pathways() -> None:
    done = cli("ABRACADABRA", "--seed", "1")
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert done.stdout.splitlines() == [
        "problem 1: ABRACADABRA",
        "  assembly index 7, optimal (10 joins without reuse)",
        "  pathway 1: ABRA x1",
    ]


def test_plan_shows_the_joins_with_reused_products_marked() -> None:
    done = cli("ABRACADABRA", "--seed", "1", "--plan")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "problem 1: ABRACADABRA",
        "  assembly index 7, optimal (10 joins without reuse)",
        "  pathway 1: ABRA x1",
        "    1. A + B -> AB",
        "    2. R + A -> RA",
        "    3. #1 + #2 -> ABRA  (reused x1)",
        "    4. #3 + C -> ABRAC",
        "    5. D + #3 -> DABRA",
        "    6. A + #5 -> ADABRA",
        "    7. #4 + #6 -> ABRACADABRA",
    ]


def test_pathways_limits_what_is_shown() -> None:
    targets = ["ABCAB", "CABC"]
    many = assemble(targets, seed=2, pathways="all").pathways
    assert len(many) > 1, "the case needs several pathways"
    text = cli(*targets, "--seed", "2", "--plan").stdout
    assert sum(line.startswith("  pathway ") for line in text.splitlines()) == 1
    [record] = json_records(cli(*targets, "--seed", "2", "--format", "json").stdout)
    assert len(record["pathways"]) == 1
    [record] = json_records(cli(*targets, "--seed", "2", "--pathways", "all", "--format", "json").stdout)
    assert len(record["pathways"]) == len(many)


def test_dot_draws_every_pathway() -> None:
    targets = ["ABCAB", "CABC"]
    done = cli(*targets, "--seed", "2", "--format", "dot", "--pathways", "all")
    assert done.returncode == 0, done.stderr
    pathways = assemble(targets, seed=2, pathways="all").pathways
    assert done.stdout.count("digraph problem1_pathway") == len(pathways)
    if shutil.which("dot") is None:
        pytest.skip("Graphviz's dot is not installed")
    drawn = subprocess.run(["dot", "-Tsvg"], input=done.stdout, capture_output=True, text=True, timeout=60)
    assert drawn.returncode == 0, drawn.stderr
    assert drawn.stderr == ""
    assert drawn.stdout.count("<svg") == len(pathways)


@pytest.mark.parametrize(
    ("args", "lines"),
    [
        pytest.param(
            ["ABRACADABRA", "--pathways", "1"],
            ["  assembly index 7, optimal (10 joins without reuse)", "  pathway 1: ABRA x1"],
            id="engine",
        ),
        pytest.param(
            ["ABCD", "--pathways", "1"],
            ["  assembly index 3, optimal (3 joins without reuse)", "  no reuse possible"],
            id="engine_no_reuse",
        ),
        pytest.param(
            ["ABRACADABRA", "--pathways", "all", "--seed", "1"],
            ["  assembly index 7, optimal (10 joins without reuse)", "  pathway 1: ABRA x1"],
            id="all",
        ),
    ],
)
def test_pathways_option(args: list[str], lines: list[str]) -> None:
    done = cli(*args)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[1:] == lines


@pytest.mark.parametrize(("fmt", "parse"), [("json", json_records), ("csv", csv_records)])
def test_json_and_csv_carry_every_field(fmt: str, parse: Any) -> None:
    targets = ["ABRACADABRA", "ABCABC", "Ünïcödé Ünï"]
    done = cli(*targets, "--each", "--jobs", "2", "--format", fmt, "--seed", "3")
    assert done.returncode == 0, done.stderr
    records = parse(done.stdout)
    for r in records:
        assert r.pop("stats").keys() == set(STATS)
        assert 0 < r.pop("elapsed") < 60
    # csv carries the joins only with --plan.
    plan = fmt == "json"
    assert records == [{**as_record(k, [t], 3, plan), "error": None} for k, t in enumerate(targets, 1)]


def test_a_json_plan_goes_out_a_few_joins_at_a_time_as_the_same_line(monkeypatch: pytest.MonkeyPatch) -> None:
    # Several pathways, joins past the size of a piece, text that JSON escapes.
    result = assemble(["ABCD", "BCDA", "CDAB", 'Ü"nï\\Ü"nï'], pathways="all", seed=3)
    assert len(result.pathways) > 1 and len(result.pathways[0].plan) > 5

    def line() -> str:
        out = io.StringIO()
        _writers.JsonWriter(out).write(0, None, result)  # type: ignore[arg-type]
        return out.getvalue()

    whole = line()
    monkeypatch.setattr(_grammar, "RULES_AT_ONCE", 2)
    assert line() == whole and whole.count("\n") == 1
    shown = json.loads(whole)["pathways"]
    targets = list(result.targets)
    assert [p["plan"] for p in shown] == [grammar_of(p.plan, targets) for p in result.pathways]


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
            [["ACGTACGT"], ["ACGT"]],
            id="fasta_one_problem_per_record",
        ),
        pytest.param(
            ["-f", "in.fa", "--fasta", "--together"],
            "",
            {"in.fa": ">one\nACGT\nACGT\n>two\nACGT\n"},
            [["ACGTACGT", "ACGT"]],
            id="fasta_together",
        ),
        pytest.param(
            ["--fasta", "--each", "-"], ">a\nAAAA\n>b\nCC\n", {}, [["AAAA"], ["CC"]], id="fasta_stdin"
        ),
        pytest.param(
            ["-f", "bom.txt", "--each"], "", {"bom.txt": "\ufeffABAB\nCDCD\n"}, [["ABAB"], ["CDCD"]], id="bom"
        ),
        pytest.param(
            ["-"], "ABAB\n   \n\t\nCD CD\n", {}, [["ABAB", "CD CD"]], id="whitespace_only_lines_skipped"
        ),
        pytest.param(
            ["-f", "in.txt.gz", "--each"], "", {"in.txt.gz": "ABAB\nCDCD\n"}, [["ABAB"], ["CDCD"]], id="gzip"
        ),
        pytest.param(["--fasta", "-"], "", {"-": ">a\nAAAA\n"}, [["AAAA"]], id="gzipped_stdin"),
        pytest.param(
            ["-f", "b.fa", "-f", "-", "-f", "a.fa.gz"],
            ">s\nCC\n",
            {"a.fa.gz": ">a\nAAAA\n", "b.fa": ">b1\nGG\n>b2\nTT\n"},
            [["GG"], ["TT"], ["CC"], ["AAAA"]],
            id="several_files_in_turn",
        ),
        pytest.param(
            ["-f", "a.txt", "-f", "empty.txt", "-f", "b.txt"],
            "",
            {"a.txt": "AB\n", "empty.txt": "", "b.txt": "CD\n"},
            [["AB", "CD"]],
            id="several_files_one_problem",
        ),
    ],
)
def test_inputs(
    tmp_path: Path, args: list[str], stdin: str, files: dict[str, str], problems: list[list[str]]
) -> None:
    stdin_bytes = stdin.encode()
    for name, text in files.items():
        data = text.encode()
        if name.endswith(".gz") or name == "-":
            data = gzip.compress(data)
        if name == "-":
            stdin_bytes = data
        else:
            (tmp_path / name).write_bytes(data)
    done = subprocess.run(
        [*MOTIFLOOM, *args, "--format", "json"],
        input=stdin_bytes,
        capture_output=True,
        timeout=120,
        cwd=tmp_path,
    )
    assert done.returncode == 0, done.stderr
    assert [r["targets"] for r in json_records(done.stdout.decode())] == problems


@pytest.mark.parametrize(
    ("args", "stdin", "message"),
    [
        pytest.param([], "", "no targets", id="nothing"),
        pytest.param(["-"], "\n\n", "no targets in standard input", id="empty_stdin"),
        pytest.param(["--file", "missing.txt"], "", "cannot read missing.txt", id="missing_file"),
        pytest.param(
            ["-f", "plain.txt", "-f", "in.fa"],
            "",
            "lines (plain.txt) and sequences (in.fa)",
            id="mixed_files",
        ),
        pytest.param(["-f", "-", "-f", "-"], "", "give -f - once", id="stdin_twice"),
        pytest.param(["--file", "bad.txt"], "", "not UTF-8", id="not_text"),
        pytest.param(["--file", "bad.gz"], "", "broken gzip data", id="broken_gzip"),
        pytest.param(
            ["AB", "-o", "no/such/dir/out.txt"], "", "cannot write no/such/dir/out.txt", id="bad_output"
        ),
        pytest.param(["AB", "--targets", "some"], "", "--targets", id="bad_targets_echo"),
        pytest.param(["AB", "--each", "--together"], "", "not allowed with", id="each_and_together"),
        pytest.param(["--fasta", "--file", "plain.txt"], "", "'>' header", id="not_fasta"),
        pytest.param(["AB", "--file", "plain.txt"], "", "not both", id="targets_and_file"),
        pytest.param(["AB", "-"], "", "cannot be mixed", id="dash_among_targets"),
        pytest.param(["--fasta", "AB"], "", "--fasta needs", id="fasta_without_file"),
        pytest.param(["AB", "--format", "xml"], "", "invalid choice", id="bad_format"),
        pytest.param(["AB", "--seed", "-1"], "", "--seed", id="bad_seed"),
        pytest.param(["AB", "--timeout", "soon"], "", "--timeout", id="bad_timeout"),
        pytest.param(["AB", "--jobs", "0"], "", "--jobs", id="bad_jobs"),
        pytest.param(["AB", "--pathways", "0"], "", "--pathways", id="bad_pathways"),
        pytest.param(["AB", "--memory", "0"], "", "--memory", id="no_memory"),
        pytest.param(["AB", "--memory", "2T"], "", "--memory", id="unknown_memory_unit"),
        pytest.param(["AB", "--memory", "lots"], "", "--memory", id="memory_not_a_size"),
        pytest.param(["AB", "--memory", "512"], "", "such as 512M or 512G", id="memory_without_its_unit"),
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
    (tmp_path / "bad.gz").write_bytes(gzip.compress(b"ABAB\n")[:-6])
    (tmp_path / "plain.txt").write_text("ABAB\n")
    (tmp_path / "in.fa").write_text(">a\nACGT\n")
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


def on_terminal(args: list[str], stdout_too: bool = False) -> tuple[int, str, str]:
    """Runs the command line with standard error (and output) on a terminal of 80 columns; its
    status, what the terminal showed and what went to a pipe."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))  # rows, columns
    try:
        done = subprocess.run(
            [*MOTIFLOOM, *args],
            stdout=follower if stdout_too else subprocess.PIPE,
            stderr=follower,
            text=True,
            timeout=120,
        )
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 1024)
            except OSError:  # the terminal reports its closed end as an error
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
    return done.returncode, shown.decode(), done.stdout or ""


@pytest.mark.parametrize(
    ("extra", "shown"), [([], True), (["--no-progress"], False)], ids=["bar", "silenced"]
)
def test_progress_bar_on_a_terminal(extra: list[str], shown: bool) -> None:
    status, terminal, out = on_terminal(["ABAB", "CDCD", "--each", "--jobs", "1", *extra])
    assert status == 0
    assert ("2/2" in terminal) is shown
    assert "2/2" not in out


@pytest.mark.parametrize(
    ("name", "text"),
    [
        pytest.param("in.txt", "ABAB\nCDCD\nEFEF\n", id="lines"),
        pytest.param("in.fa", ">a\nAB\n>b\n>c\nCC\n>d\nGG\n", id="fasta"),
    ],
)
def test_a_file_batch_shows_its_total_and_time_left(tmp_path: Path, name: str, text: str) -> None:
    # The FASTA record without sequence is reported in place, not counted as a problem.
    (tmp_path / name).write_text(text)
    status, terminal, _ = on_terminal(["-f", str(tmp_path / name), "--each", "--jobs", "1"])
    assert status in (0, 1)
    assert "0/3 [00:00<?" in terminal and "3/3" in terminal, terminal
    assert re.search(r"3/3 \[\d\d:\d\d<\d\d:\d\d", terminal), "elapsed<remaining"


def test_progress_bar_and_results_share_a_terminal() -> None:
    status, terminal, _ = on_terminal(["ABAB", "CDCD", "EFEF", "--each", "--jobs", "1"], stdout_too=True)
    assert status == 0
    assert "0/3 [00:00<?" in terminal, "the bar shows before the first problem ends"
    # The bar is wiped before each result is printed, so every result starts its own line.
    for k in (1, 2, 3):
        at = terminal.index(f"problem {k}: ")
        assert terminal[at - 1] in "\r\n", repr(terminal[at - 20 : at])
    assert terminal.rindex("3/3") > terminal.index("problem 3: "), "the bar ends below the results"


def test_fasta_names_are_kept_and_an_empty_record_is_reported(tmp_path: Path) -> None:
    (tmp_path / "in.fa").write_text(">first gene\nABAB\n>empty\n>last\nCDCD\n")
    done = cli("--fasta", "-f", "in.fa", "--format", "json", "--seed", "1", cwd=tmp_path)
    assert done.returncode == 1
    records = json_records(done.stdout)
    assert [(r["position"], r["problem"], r["id"], r["description"], r["index"]) for r in records] == [
        (0, 1, "first", "gene", 2),
        (1, 2, "empty", "", None),
        (2, 3, "last", "", 2),
    ]
    assert records[1]["error"] == "ValueError: record 'empty' has no sequence"
    assert done.stderr == f"motifloom: problem 2 failed: {records[1]['error']}\n"
    [row] = [r for r in csv_records(cli("--fasta", "-f", "in.fa", "--format", "csv", cwd=tmp_path).stdout)][
        :1
    ]
    assert (row["id"], row["description"]) == ("first", "gene")
    text = cli("--fasta", "-f", "in.fa", "--targets", "none", cwd=tmp_path).stdout.splitlines()
    assert [line for line in text if line.startswith("problem")] == [
        "problem 1 (first)",
        "problem 2 (empty)",
        "problem 3 (last)",
    ]


@pytest.mark.parametrize(
    ("targets", "line"),
    [
        pytest.param(["a, b", "a, b"], '  pathway 1: "a, b" x1', id="comma_and_space"),
        pytest.param(["    "], '  pathway 1: "  " x1', id="spaces"),
        pytest.param(["\x01\t\x01\t"], '  pathway 1: "\\u0001\\t" x1', id="control_characters"),
        pytest.param(['"x"x"x'], '  pathway 1: "\\"x" x2', id="quotes"),
        pytest.param(["ABAB"], "  pathway 1: AB x1", id="plain_pieces_stay_bare"),
    ],
)
def test_text_quotes_pieces_that_would_be_ambiguous(targets: list[str], line: str) -> None:
    done = cli(*targets, "--seed", "1")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == line


LONG = "ACGT" * 20


@pytest.mark.parametrize(
    ("echo", "header", "shown"),
    [
        pytest.param("full", f"problem 1: {LONG}", [LONG], id="full"),
        pytest.param(
            "short",
            "problem 1: ACGTACGTACGTACGTACGTACGTACGTAC… (80 characters)",
            ["ACGTACGTACGTACGTACGTACGTACGTAC… (80 characters)"],
            id="short",
        ),
        pytest.param("none", "problem 1", None, id="none"),
    ],
)
def test_targets_echo_and_output_file(tmp_path: Path, echo: str, header: str, shown: Any) -> None:
    done = cli(LONG, "--targets", echo, "--timeout", "0.05", "-o", "out.txt", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, ""), done.stderr
    assert (tmp_path / "out.txt").read_text().splitlines()[0] == header
    [record] = json_records(cli(LONG, "--targets", echo, "--timeout", "0.05", "--format", "json").stdout)
    assert record["targets"] == shown


def test_readme_table_is_the_field_table() -> None:
    readme = (Path(__file__).parents[2] / "README.md").read_text()
    table = readme[readme.index("| field |") :].split("\n\n")[0].splitlines()
    assert table[:2] == ["| field | pandas dtype | in | meaning |", "|---|---|---|---|"]
    assert table[2:] == [f"| `{f.name}` | {f.dtype} | {', '.join(f.formats)} | {f.meaning} |" for f in TABLE]


def test_help_gives_every_record_field_its_meaning() -> None:
    lines = cli("--help").stdout.splitlines()
    width = max(len(f.name) for f in FIELDS)
    for f in FIELDS:
        assert f"  {f.name:<{width}}  {f.plain}" in lines, f.name
    assert "  " + ", ".join(f.name for f in LONG_FIELDS) in lines


@pytest.mark.parametrize(
    ("fmt", "columns"),
    [
        pytest.param("json", lambda out: list(json.loads(out.splitlines()[0])), id="json"),
        pytest.param("csv", lambda out: out.splitlines()[0].split(","), id="csv"),
        pytest.param("csv-long", lambda out: out.splitlines()[0].split(","), id="csv-long"),
    ],
)
def test_each_format_carries_the_fields_the_table_gives_it(fmt: str, columns: Any) -> None:
    done = cli("ABAB", "--format", fmt)
    assert done.returncode == 0, done.stderr
    names = [f.name for f in TABLE if fmt in f.formats]
    if fmt == "json":
        # The counters make one object, where the first of them would be.
        names = [n for n in names if n not in STATS[1:]]
        names[names.index(STATS[0])] = "stats"
        assert list(json_records(done.stdout)[0]["stats"]) == STATS
    assert columns(done.stdout) == names


def test_long_csv_has_a_row_per_reused_piece() -> None:
    targets = ["ABCABCXYXY", "NOREPEAT"]
    done = cli(*targets, "--each", "--format", "csv-long", "--seed", "2")
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    assert list(rows[0]) == [f.name for f in LONG_FIELDS]
    got = [(r["problem"], r["pathway"], r["substring"], r["count"]) for r in rows]
    want = [
        (str(k), str(p), s, str(n))
        for k, t in enumerate(targets, 1)
        for p, pathway in enumerate(assemble(t, seed=2).pathways, 1)
        for s, n in pathway.reused
    ]
    assert got == [*want, ("2", "", "", "")]


def test_pandas_reads_csv_with_the_documented_dtypes(tmp_path: Path) -> None:
    pd = pytest.importorskip("pandas")
    for fmt in ("csv", "csv-long"):
        done = cli("ABAB", "XYZXYZ", "--each", "--format", fmt, "-o", "out.csv", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        frame = pd.read_csv(tmp_path / "out.csv", dtype=CSV_DTYPES)
        assert str(frame["error"].dtype) == "string"
        assert str(frame["id"].dtype) == "string"
        assert str(frame["index"].dtype) == "Int64"
        assert str(frame["optimal"].dtype) == "boolean"
        assert frame["optimal"].all()


def test_a_closed_pipe_ends_the_run_quietly_with_status_0() -> None:
    proc = subprocess.Popen(
        [*MOTIFLOOM, "--each", *(["ABAB" * 8] * 400), "--jobs", "1"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    assert proc.stdout is not None and proc.stderr is not None
    proc.stdout.readline()
    proc.stdout.close()  # as `| head -1` does once it has its line
    status = proc.wait(timeout=120)
    err = proc.stderr.read()
    proc.stderr.close()
    assert (status, err) == (0, b"")


LONG_SEARCHES = [
    "ctcgacacggtagaccgctgttacgaagttctagcatcgatcgtacgt",
    "gattacagattacaccgatcgatcggtacctagctagcatgcatg",
]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the process tree from /proc")
@pytest.mark.parametrize("group", [True, False], ids=["whole_group_as_a_terminal_does", "main_process_only"])
def test_ctrl_c_stops_a_batch_and_its_workers(group: bool) -> None:
    psutil = pytest.importorskip("psutil")
    proc = subprocess.Popen(
        [*MOTIFLOOM, *LONG_SEARCHES, *LONG_SEARCHES, "--each", "--jobs", "2", "--pathways", "all"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
        preexec_fn=as_from_a_terminal,
    )
    try:
        workers: list[Any] = []
        deadline = time.monotonic() + 60  # a loaded machine may take long to start the workers
        while time.monotonic() < deadline:  # wait for both workers to be at work
            workers = psutil.Process(proc.pid).children()
            if len(workers) == 2 and all(w.cpu_percent(0.05) > 0 for w in workers):
                break
        assert len(workers) == 2
        sent = time.monotonic()
        if group:
            os.killpg(proc.pid, signal.SIGINT)
        else:
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        waited = time.monotonic() - sent
    finally:
        # The whole group: workers left behind would hold the pipes open.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
    print(f"batch exited {waited * 1000:.0f} ms after SIGINT")
    # The two running stop with their answers, the two taken in but not started are not run.
    assert (proc.returncode, err) == (130, "motifloom: interrupted; 2 problems not run\n")
    assert out.count("stopped by Ctrl-C") == 2, out
    assert out.count("NotRun") == 2, out
    assert waited < 3, "an interrupted batch waited for its workers"
    assert not any(w.is_running() and w.status() != psutil.STATUS_ZOMBIE for w in workers)


@pytest.mark.parametrize("gap", [0.0, 0.05, 0.5], ids=["together", "close", "apart"])
def test_a_second_ctrl_c_ends_without_a_traceback(gap: float) -> None:
    # Random ACGT of 500: the engine proves no optimum of it in any reasonable time.
    text = "".join(random.Random(5).choices("ACGT", k=500))
    proc = subprocess.Popen(
        [*MOTIFLOOM, text, "--pathways", "1"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=as_from_a_terminal,
    )
    try:
        time.sleep(2)
        proc.send_signal(signal.SIGINT)
        time.sleep(gap)
        with contextlib.suppress(ProcessLookupError):
            proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
    # A second Ctrl-C that lands as the process ends makes it end by the signal, as a shell then
    # also reports with 130. One that lands within the run ends it without its answer; two that
    # the system delivers as one are one.
    assert proc.returncode in (130, -signal.SIGINT), (out, err)
    assert "Traceback" not in err, err
    said = {"motifloom: interrupted", "motifloom: interrupted; 1 problem not run"}
    assert said & set(err.splitlines()), err


@pytest.mark.parametrize(
    ("text", "size"),
    [
        pytest.param("2G", 2 * 2**30, id="gibibytes"),
        pytest.param("512m", 512 * 2**20, id="mebibytes_lower_case"),
        pytest.param("800K", 800 * 2**10, id="kibibytes"),
        pytest.param("1.5M", 3 * 2**19, id="fraction"),
        pytest.param("2000000", 2_000_000, id="bytes"),
    ],
)
def test_memory_sizes(text: str, size: int) -> None:
    from motifloom.cli import build_parser

    assert build_parser().parse_args(["AB", "--memory", text]).memory == size


def test_a_memory_stop_is_marked_in_every_format() -> None:
    huge = "ACGT" * 75
    text = cli(huge, "--memory", "100K", "--pathways", "all")
    assert text.returncode == 0, text.stderr
    assert "stopped by the memory cap" in text.stdout
    [record] = json_records(cli(huge, "--memory", "100K", "--format", "json", "--pathways", "all").stdout)
    assert (record["optimal"], record["stopped"]) == (False, "memory")
    assert record["stats"]["peak_bytes"] > 0
    [row] = csv_records(cli(huge, "--memory", "100K", "--format", "csv", "--pathways", "all").stdout)
    assert row["stopped"] == "memory"


def test_counters_that_do_not_apply_are_empty_in_every_format() -> None:
    [record] = json_records(cli("ABRACADABRA", "--format", "json").stdout)
    [row] = csv_records(cli("ABRACADABRA", "--format", "csv").stdout)
    for stats in (record["stats"], row["stats"]):
        assert stats["nodes"] is None and stats["schemes"] is None
        assert stats["peak_bytes"] > 0 and stats["solver_calls"] >= 0


def test_assembly_counts_repeated_lines_and_count_fields(tmp_path: Path) -> None:
    listing = tmp_path / "objects.txt"
    listing.write_text("ABAB\nABAB\tCOPIES\nCD\t2\nABAB\n")
    [record] = json_records(cli("--assembly", "-f", str(listing), "--format", "json").stdout)
    # "ABAB\tCOPIES" is an object of its own; CD has 2 copies, ABAB 2: N = 5.
    assert record["copies"] == 5
    assert record["assembly_low"] == pytest.approx((math.e**2 * 1 + math.e**1 * 1) / 5)


@pytest.mark.parametrize(
    ("args", "message"),
    [
        pytest.param(
            ["--pathways", "0"], "pathways must be a whole number >= 1 or all, not '0'", id="pathways"
        ),
        pytest.param(["--jobs", "0"], "jobs must be a whole number >= 1, not '0'", id="jobs"),
        pytest.param(
            ["--timeout", "-1"], "timeout must be a number of seconds >= 0 or none, not '-1'", id="timeout"
        ),
    ],
)
def test_range_errors_say_the_range(args: list[str], message: str) -> None:
    done = cli("AB", *args)
    assert done.returncode == 2 and message in done.stderr, done.stderr


def test_short_version_flag() -> None:
    done = cli("-V")
    assert (done.returncode, done.stdout.split()[0]) == (0, "motifloom")


def test_the_cli_module_is_reachable_from_the_package_and_csv_keeps_na_as_text(tmp_path: Path) -> None:
    script = "import motifloom\nprint(motifloom.cli.CSV_DTYPES['substring'])\n"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "string\n"), done.stderr
    out = tmp_path / "long.csv"
    assert (
        cli("NANANA", "nannan", "nullnull", "--each", "--format", "csv-long", "-o", str(out)).returncode == 0
    )
    table = motifloom.read_csv(out)
    assert {"NA", "nan", "null"} <= set(table["substring"])
    assert str(table["index"].dtype) == "Int64"


def test_together_leaves_out_a_fasta_record_without_sequence(tmp_path: Path) -> None:
    fasta = tmp_path / "r.fa"
    fasta.write_text(">a\nABAB\n>empty\n>b\nAB\n")
    [record] = json_records(cli("--fasta", "-f", str(fasta), "--together", "--format", "json").stdout)
    assert record["targets"] == ["ABAB", "AB"]


def test_a_memory_cap_that_leaves_out_the_solver_says_so() -> None:
    # Without a time limit: with one, the pathway search alone takes the time the solver cannot.
    text = "".join("ACGT"[(i * 7 + i // 3) % 4] for i in range(300))
    done = cli(text, "--memory", "100K", "--timeout", "none")
    assert "the solver's model would not fit in memory" in done.stdout, done.stdout
