"""The command line's one error that is the user's to fix."""

from __future__ import annotations


class UsageError(Exception):
    """A bad option or input: reported on one line, exit status 2."""
