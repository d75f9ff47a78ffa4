"""How many CPUs this process may use: its affinity, and a cgroup's CPU quota where one is set,
as a cluster's scheduler gives."""

from __future__ import annotations

import math
import os
import sys

__all__ = ["available_cpus"]


def _cgroup_quota(root: str, proc: str) -> float | None:
    """The CPUs a cgroup's quota allows this process (v2 ``cpu.max``, v1 ``cpu.cfs_quota_us``
    over ``cpu.cfs_period_us``), the tightest of its own group and those above it; None without one."""
    try:
        with open(os.path.join(proc, "self", "cgroup"), encoding="utf-8") as lines:
            groups = [line.rstrip("\n").split(":", 2) for line in lines]
    except OSError:
        return None
    places: list[tuple[str, str]] = []  # (folder of the hierarchy, group's path in it)
    for group in groups:
        if len(group) != 3:
            continue
        _, controllers, path = group
        if controllers == "":
            places.append((root, path))
        elif "cpu" in controllers.split(","):
            places += [(os.path.join(root, name), path) for name in ("cpu", "cpu,cpuacct", "cpuacct,cpu")]
    quotas = []
    for folder, path in places:
        # A container sees its own group as the hierarchy's root, with the host's path in cgroup.
        parts = [p for p in path.split("/") if p]
        for depth in range(len(parts), -1, -1):
            quota = _quota_in(os.path.join(folder, *parts[:depth]))
            if quota is not None:
                quotas.append(quota)
    return min(quotas, default=None)


def _quota_in(folder: str) -> float | None:
    def read(name: str) -> list[str] | None:
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                return file.read().split()
        except OSError:
            return None

    words = read("cpu.max")
    if words is not None and len(words) == 2 and words[0] != "max":
        return _ratio(words[0], words[1])
    quota, period = read("cpu.cfs_quota_us"), read("cpu.cfs_period_us")
    if quota and period:
        return _ratio(quota[0], period[0])
    return None


def _ratio(quota: str, period: str) -> float | None:
    try:
        value = int(quota) / int(period)
    except (ValueError, ZeroDivisionError):
        return None
    return value if value > 0 else None  # -1: no quota


def available_cpus(root: str = "/sys/fs/cgroup", proc: str = "/proc") -> int:
    """The CPUs this process may use: those its affinity allows, fewer when a cgroup's quota
    gives it less time than that (a quota of 1.5 CPUs is 2 workers: the half still counts)."""
    getaffinity = getattr(os, "sched_getaffinity", None)
    cpus = len(getaffinity(0)) if getaffinity is not None else (os.cpu_count() or 1)
    quota = _cgroup_quota(root, proc) if sys.platform.startswith("linux") else None
    if quota is not None:
        cpus = min(cpus, math.ceil(quota))
    return max(cpus, 1)
