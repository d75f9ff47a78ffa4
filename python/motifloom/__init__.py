"""The assembly index of strings: how few joins build them when built pieces may be reused."""

from __future__ import annotations

from _motifloom import __version__, motifloom

__all__ = ["__version__", "motifloom"]
