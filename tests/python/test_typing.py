"""What a type checker makes of a script that uses the package as installed."""

from __future__ import annotations

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

pytest.importorskip("mypy")

SCRIPT = """
    import _motifloom
    from motifloom import assemble, assemble_many, read_csv, to_frame

    reveal_type(_motifloom.motifloom(["ABAB"]))
    reveal_type(list(assemble_many([b"ABAB", [b"AB", b"ABAB"]], jobs=1)))
    reveal_type(list(assemble_many(["ABAB", ["AB", "ABAB"]], jobs=1)))
    reveal_type(to_frame(assemble_many([b"ABAB"], jobs=1)))
    reveal_type(read_csv("out.csv"))
    reveal_type(assemble(b"ABAB", memory="1G"))
"""

REVEALED = [
    "list[str]",
    "list[motifloom._results.Result[bytes] | motifloom._outcomes.Failure]",
    "list[motifloom._results.Result[str] | motifloom._outcomes.Failure]",
    "pandas.core.frame.DataFrame",
    "pandas.core.frame.DataFrame",
    "motifloom._results.Result[bytes]",
]


def test_a_strict_script_sees_the_types_of_the_installed_package(tmp_path: Path) -> None:
    # Away from the source tree, so that only what the wheel installed can be found.
    (tmp_path / "use.py").write_text(textwrap.dedent(SCRIPT))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--show-error-codes", "use.py"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
    )
    lines = done.stdout.splitlines()
    assert [line for line in lines if ": error:" in line] == [], done.stdout
    # Older checkers spell the builtins out.
    revealed = [
        line.split('Revealed type is "')[1].rstrip('"').replace("builtins.", "") for line in lines[:-1]
    ]
    assert revealed == REVEALED, done.stdout
