"""Sequence files read as such, on the command line and from Python: told by their content, in
upper case unless asked, named by their headers, as objects of an ensemble, and as a table."""

from __future__ import annotations

import gzip
import io
import sys
from pathlib import Path
from typing import Any

import pandas
import pytest
from conftest import cli, json_records

import motifloom
from motifloom import Failure, Record, Result, assemble_many, read_fasta, to_frame
from motifloom._fields import FIELDS

FASTA = ">g1 first gene\nacgtACGTac\nGT\n>g2\nTTGGTTGG\n"
FASTQ = "@r1 lane 1\nacgtACGT\n+\nIIIIIIII\n@r2\nTTGG\n+r2\nIIII\n"
# What both hold once read: ids, descriptions and the letters in upper case.
RECORDS = [("g1", "first gene", "ACGTACGTACGT"), ("g2", "", "TTGGTTGG")]
READS = [("r1", "lane 1", "ACGTACGT"), ("r2", "", "TTGG")]


def write(path: Path, text: str) -> Path:
    if path.suffix == ".gz":
        path.write_bytes(gzip.compress(text.encode()))
    else:
        path.write_text(text)
    return path


@pytest.mark.parametrize(
    ("name", "text", "args", "stdin", "want"),
    [
        pytest.param("in.fa", FASTA, ["-f", "in.fa"], "", RECORDS, id="fasta_file"),
        pytest.param("in.fq", FASTQ, ["-f", "in.fq"], "", READS, id="fastq_file"),
        pytest.param("in.fq.gz", FASTQ, ["-f", "in.fq.gz"], "", READS, id="gzipped_fastq"),
        pytest.param("-", FASTA, ["-"], FASTA, RECORDS, id="fasta_on_stdin"),
        pytest.param("-", FASTQ, ["-f", "-"], FASTQ, READS, id="fastq_on_stdin"),
        pytest.param("in.txt", "@home\nABAB\n", ["-f", "in.txt"], "", [(None, None, "@homeABAB")], id="text"),
        pytest.param("in.txt", FASTA, ["--fasta", "-f", "in.txt"], "", RECORDS, id="forced_fasta"),
    ],
)
def test_sequence_files_are_told_by_their_content(
    tmp_path: Path, name: str, text: str, args: list[str], stdin: str, want: list[Any]
) -> None:
    if name != "-":
        write(tmp_path / name, text)
    done = cli(*args, "--format", "json", cwd=tmp_path, stdin=stdin)
    assert done.returncode == 0, done.stderr
    records = json_records(done.stdout)
    got = [(r["id"], r["description"], "".join(r["targets"])) for r in records]
    assert got == want


@pytest.mark.parametrize(
    ("text", "args", "targets"),
    [
        pytest.param(">s\nacgtNNacgt\n", [], ["ACGTNNACGT"], id="sequence_folded"),
        pytest.param(">s\nacgtNNacgt\n", ["--keep-case"], ["acgtNNacgt"], id="sequence_kept"),
        pytest.param("abAB\nab\n", [], ["abAB", "ab"], id="plain_text_keeps_its_case"),
    ],
)
def test_case_of_sequence_files(tmp_path: Path, text: str, args: list[str], targets: list[str]) -> None:
    write(tmp_path / "in", text)
    done = cli("-f", "in", *args, "--format", "json", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert json_records(done.stdout)[0]["targets"] == targets


def test_a_target_that_names_a_file_is_refused(tmp_path: Path) -> None:
    write(tmp_path / "genes.fa", FASTA)
    done = cli("genes.fa", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert (
        done.stderr == "motifloom: error: genes.fa is a file; to read the targets in it, give -f genes.fa\n"
    )


@pytest.mark.parametrize(
    ("text", "message"),
    [
        pytest.param("@r1\nACGT\n+\nII\n", "FASTQ record 1 ends before its quality line", id="short_quality"),
        pytest.param("@r1\nAC\n+\nIII\n", "FASTQ record 1 has 3 quality characters for 2 letters", id="long"),
        pytest.param("@r1\nAC\n+\nII\nXX\n", "FASTQ record 2 must start with an '@' header line", id="stray"),
    ],
)
def test_a_broken_fastq_file_is_one_error_line(tmp_path: Path, text: str, message: str) -> None:
    write(tmp_path / "in.fq", text)
    done = cli("-f", "in.fq", cwd=tmp_path)
    assert done.returncode == 2
    assert message in done.stderr and len(done.stderr.splitlines()) == 1, done.stderr


def test_the_ensemble_of_a_sequence_file_takes_records_as_objects(tmp_path: Path) -> None:
    write(tmp_path / "in.fa", ">a\nABAB\n>b copy of a\nabab\n>c count=3\nCDCD\n>d\nEF\n")
    done = cli("--assembly", "-f", "in.fa", "--format", "json", "--targets", "none", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    [record] = json_records(done.stdout)
    objects = [(o["ids"], o["copies"], o["index"]) for o in record["objects"]]
    assert objects == [(["a", "b"], 2, 2), (["c"], 3, 2), (["d"], 1, None)]
    text = cli("--assembly", "-f", "in.fa", cwd=tmp_path).stdout
    assert "  a, b: ABAB x2: assembly index 2, optimal" in text.splitlines()


@pytest.mark.parametrize(
    "objects",
    [pytest.param(["AB", "CDCD", "EF"], id="distinct"), pytest.param({"ABAB": 1}, id="one_object")],
)
def test_an_ensemble_of_single_copies_has_no_assembly(objects: Any) -> None:
    ensemble = motifloom.assembly(objects)
    assert (ensemble.low, ensemble.high, ensemble.exact) == (0.0, 0.0, True)
    assert all(o.index is None and o.copies == 1 for o in ensemble.objects)


@pytest.mark.parametrize(
    ("name", "text", "want"),
    [
        pytest.param("in.fa", FASTA, RECORDS, id="fasta"),
        pytest.param("in.fq", FASTQ, READS, id="fastq"),
        pytest.param("in.fa.gz", FASTA, RECORDS, id="gzipped_fasta"),
    ],
)
def test_read_fasta_gives_records(tmp_path: Path, name: str, text: str, want: list[Any]) -> None:
    records = read_fasta(write(tmp_path / name, text))
    assert records == [Record(*r) for r in want]
    assert read_fasta(tmp_path / name, keep_case=True)[0].sequence.startswith("acgt")


def test_read_fasta_refuses_what_is_not_a_sequence_file(tmp_path: Path) -> None:
    with pytest.raises(FileNotFoundError):
        read_fasta(tmp_path / "missing.fa")
    with pytest.raises(ValueError, match="neither FASTA"):
        read_fasta(write(tmp_path / "words.txt", "ABAB\n"))


def test_results_of_records_carry_their_names() -> None:
    records = [Record("g1", "first gene", "ABABAB"), Record("g2", "", "AB"), Record("bad", "", "")]
    out = list(assemble_many([*records, ["AB", b"AB"]], jobs=1))
    assert [(o.id, o.description) for o in out] == [
        ("g1", "first gene"),
        ("g2", ""),
        ("bad", ""),
        (None, None),
    ]
    assert isinstance(out[0], Result) and out[0].lengths == (6,) and out[0].index == 3
    assert isinstance(out[3], Failure)


@pytest.fixture
def outcomes() -> list[Any]:
    # A solved record, a solved plain problem, and a failure in between.
    return list(assemble_many([Record("g1", "x y", "ABABAB"), ["AB", b"AB"], ["ABAB", "AB"]], jobs=1, seed=1))


def test_to_frame_has_the_csv_columns_and_dtypes(outcomes: list[Any]) -> None:
    frame = to_frame(outcomes)
    assert list(frame.columns) == [f.name for f in FIELDS]
    assert {c: str(t) for c, t in frame.dtypes.items()} == {f.name: f.dtype for f in FIELDS}
    assert frame["index"].tolist()[::2] == [3, 2] and str(frame["index"].dtype) == "Int64"
    failed = frame.iloc[1]
    assert failed["error"].startswith("TypeError: targets mix str and bytes")
    assert pandas.isna(failed["index"]) and pandas.isna(failed["optimal"])
    assert (frame.loc[0, "id"], frame.loc[0, "description"], frame.loc[0, "length"]) == ("g1", "x y", 6)


def test_to_frame_reads_as_the_command_lines_csv(tmp_path: Path, outcomes: list[Any]) -> None:
    write(tmp_path / "in.fa", ">g1 x y\nABABAB\n>g2\nCDCD\n")
    done = cli("-f", "in.fa", "--format", "csv", "--seed", "1", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    # Times, and the solver's calls that follow them, differ from run to run.
    timed = ["elapsed", "first_answer", "solver_calls"]
    from_cli = motifloom.read_csv(io.StringIO(done.stdout)).drop(columns=timed)
    here = to_frame(assemble_many(read_fasta(tmp_path / "in.fa"), jobs=1, seed=1)).drop(columns=timed)
    assert from_cli.equals(here), from_cli.compare(here) if from_cli.shape == here.shape else here


def test_to_frame_and_read_csv_agree_that_no_id_is_missing(tmp_path: Path) -> None:
    done = cli("-", "--each", "--format", "csv", "--seed", "1", stdin="ABAB\nABRACADABRA\n")
    assert done.returncode == 0, done.stderr
    timed = ["elapsed", "first_answer", "solver_calls"]
    from_cli = motifloom.read_csv(io.StringIO(done.stdout)).drop(columns=timed)
    here = to_frame(assemble_many(["ABAB", "ABRACADABRA"], jobs=1, seed=1)).drop(columns=timed)
    assert from_cli.equals(here), from_cli.compare(here) if from_cli.shape == here.shape else here
    for column in ("id", "description", "error", "stopped"):
        assert here[column].isna().all(), column


def test_to_frame_without_pandas_says_how_to_install_it(
    monkeypatch: pytest.MonkeyPatch, outcomes: list[Any]
) -> None:
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError) as raised:
        to_frame(outcomes)
    assert str(raised.value) == "this needs pandas: pip install 'motifloom[pandas]'"
