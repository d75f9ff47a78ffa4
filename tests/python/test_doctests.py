"""The examples in the package's docstrings and in the README run as written."""

from __future__ import annotations

import doctest
import importlib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).parents[2]
README = REPO / "README.md"


@pytest.mark.parametrize(
    "name",
    [
        "motifloom",
        "motifloom._api",
        "motifloom._async",
        "motifloom._options",
        "motifloom._results",
        "motifloom._batch",
        "motifloom._compare",
        "motifloom._ensemble",
        "motifloom._progress",
        "motifloom._readers",
        "motifloom._shuffle",
        "motifloom._words",
        "motifloom._writers",
        "motifloom.cli",
    ],
)
def test_docstring_examples(name: str) -> None:
    module = importlib.import_module(name)
    failures, tried = doctest.testmod(module, optionflags=doctest.ELLIPSIS, report=True)
    assert tried > 0
    assert failures == 0


@pytest.fixture
def in_docs_copy(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A folder holding a copy of docs/, where the README's examples read and write their files."""
    shutil.copytree(REPO / "docs", tmp_path / "docs")
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_readme_python_examples(in_docs_copy: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("MPLBACKEND", "Agg")  # the plot is saved, never shown
    failures, tried = doctest.testfile(str(README), module_relative=False, report=True)
    assert tried > 0
    assert failures == 0
    assert (in_docs_copy / "index.png").stat().st_size > 0


def shell_examples() -> list[tuple[str, str | None]]:
    """Each command of the README's ``sh`` blocks with the output it shows, if any: a block of
    ``$ `` prompts shows each command's output under it; in a block without prompts each line is a
    command. ``shell`` blocks (set-up: make, pip, source) are not run."""
    examples: list[tuple[str, str | None]] = []
    for block in re.findall(r"^```sh\n(.*?)^```", README.read_text(), re.S | re.M):
        if not block.startswith("$ "):
            examples += [(line, None) for line in block.splitlines() if line.strip()]
            continue
        for part in re.split(r"^\$ ", block, flags=re.M)[1:]:
            command, _, shown = part.partition("\n")
            examples.append((command, shown))
    return examples


@pytest.mark.parametrize(("command", "shown"), [pytest.param(c, s, id=c[:60]) for c, s in shell_examples()])
def test_readme_shell_examples(command: str, shown: str | None, in_docs_copy: Path) -> None:
    # As a user who activated the virtual environment runs them.
    env = dict(os.environ, PATH=f"{Path(sys.executable).parent}{os.pathsep}{os.environ['PATH']}")
    done = subprocess.run(
        ["bash", "-c", f"set -o pipefail\n{command}"],
        cwd=in_docs_copy,
        env=env,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stderr
    if shown is not None:
        assert doctest.OutputChecker().check_output(shown, done.stdout, doctest.ELLIPSIS), done.stdout


def test_readme_shows_the_two_commands_on_its_first_screen() -> None:
    first_screen = "\n".join(README.read_text().splitlines()[:40])
    assert "make demo" in first_screen and "make test" in first_screen
