"""The examples in the package's docstrings run as written."""

from __future__ import annotations

import doctest
import importlib
from pathlib import Path

import pytest


@pytest.mark.parametrize(
    "name",
    [
        "motifloom",
        "motifloom._api",
        "motifloom._batch",
        "motifloom._compare",
        "motifloom._progress",
        "motifloom._readers",
        "motifloom._shuffle",
        "motifloom._writers",
        "motifloom.cli",
    ],
)
def test_docstring_examples(name: str) -> None:
    module = importlib.import_module(name)
    failures, tried = doctest.testmod(module, optionflags=doctest.ELLIPSIS, report=True)
    assert tried > 0
    assert failures == 0


def test_readme_examples() -> None:
    readme = Path(__file__).parents[2] / "README.md"
    failures, tried = doctest.testfile(str(readme), module_relative=False, report=True)
    assert tried > 0
    assert failures == 0
