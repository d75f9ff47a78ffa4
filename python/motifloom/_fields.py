"""The fields of the command line's json and csv records, each named once with its pandas dtype,
its meaning and the formats that carry it: the writers, the help and the csv dtypes read them here."""

from __future__ import annotations

import dataclasses
from typing import NamedTuple

from ._results import RunStats

ALL = ("json", "csv", "csv-long")
RECORD = ("json", "csv")  # one record per problem
LONG = ("csv-long",)  # one row per reused substring of each pathway


class Field(NamedTuple):
    name: str
    dtype: str  # the pandas dtype that reads its csv column
    meaning: str  # `code` in backticks, as the README's table shows it
    formats: tuple[str, ...]

    @property
    def plain(self) -> str:
        """The meaning as the help shows it."""
        return self.meaning.replace("`", "")


# In the order of the json record and of the csv columns.
TABLE: tuple[Field, ...] = (
    Field("position", "Int64", "the problem's place in the input, from 0 (as `Failure.position`)", ALL),
    Field("problem", "Int64", "the same place from 1, as the text output and error lines count", ALL),
    Field("id", "string", "the record's id, the first word of its header; empty for plain text", ALL),
    Field("description", "string", "the rest of the record's header", ALL),
    Field("targets", "string", "the targets (a JSON list in csv), as `--targets` shows them", RECORD),
    Field("length", "Int64", "characters in the targets, all together", ALL),
    Field("index", "Int64", "the least assembly index found", ALL),
    Field("upper_bound", "Int64", "joins needed without any reuse", ALL),
    Field("lower_bound", "Int64", "the index is at least this; equals `index` when optimal", ALL),
    Field("optimal", "boolean", "true when the index is proven", ALL),
    Field(
        "stopped",
        "string",
        "why a run that is not optimal ended: `timeout`, `effort` (its budget of work was spent),"
        " `memory`, `interrupt` or `size` (the solver's model would not fit: greedy pathway and copy"
        " bound only); empty otherwise",
        ALL,
    ),
    Field(
        "listing_stopped",
        "string",
        "why the listing of best pathways (`--pathways N|all`) ended before it had them all, in the"
        " same words; the index may still be optimal",
        ALL,
    ),
    Field(
        "engine",
        "string",
        "what found the index: `search`, `sat` (`--pathways 1`), `local search` (the pathway search alone,"
        " on inputs too long for the solver) or `greedy`",
        ALL,
    ),
    Field(
        "bound",
        "string",
        "what proved `lower_bound`: `search`, `solver`, `lower bound` (the copy bound) or `trivial`"
        " (counts alone: stopped before the first answer)",
        ALL,
    ),
    Field("elapsed", "Float64", "seconds the search took", ALL),
    Field(
        "pathways",
        "string",
        "best pathways, each an index and its reused substrings with counts (JSON); its plan too"
        " in json, and in csv with `--plan`",
        RECORD,
    ),
    *(
        Field(f.name, f.metadata["dtype"], f"{f.metadata['meaning']} (json: in `stats`)", RECORD)
        for f in dataclasses.fields(RunStats)
    ),
    Field(
        "seed",
        "UInt64",
        "the run's seed: `--seed`, or the one drawn for `--controls` without it, which `--seed`"
        " repeats; empty otherwise",
        RECORD,
    ),
    Field(
        "control_shuffle",
        "string",
        "the kind of the `--controls` shuffles: `letters` (letter counts kept) or `pairs` (counts of"
        " adjacent pairs kept too); empty without controls, as every `control_` field",
        RECORD,
    ),
    Field(
        "control_n",
        "Int64",
        "shuffles that ran to their end, which the mean, sd, z and share are over",
        RECORD,
    ),
    Field("control_failed", "Int64", "shuffles whose run failed", RECORD),
    Field(
        "control_not_run", "Int64", "shuffles that did not run to their end (Ctrl-C, workers lost)", RECORD
    ),
    Field(
        "control_stopped",
        "string",
        "why some did not: `interrupt` (Ctrl-C) or what happened to the workers; empty when all ran",
        RECORD,
    ),
    Field("control_mean", "Float64", "mean of the shuffles' indexes (the least each run found)", RECORD),
    Field("control_sd", "Float64", "their sample standard deviation; empty with one shuffle", RECORD),
    Field("control_z", "Float64", "(`index` - mean) / sd; empty when sd is 0 or empty", RECORD),
    Field("control_below", "Float64", "the share of shuffles whose index is at or below `index`", RECORD),
    Field(
        "control_verdict",
        "string",
        "from the bounds alone: `lower` when `index` is below the `lower_bound` of 95% of the shuffles"
        " (failed ones counting against; every one below 20 shuffles), `higher` when `lower_bound` is"
        " above the index of 95%, else `inconclusive`",
        RECORD,
    ),
    Field(
        "control_p_lower",
        "Float64",
        "the rank test of the index found with this budget, not of the true index: (1 + shuffles"
        " whose index is at or below `index`) / (shuffles run + 1), a failed shuffle counting as at",
        RECORD,
    ),
    Field("control_p_higher", "Float64", "the same with at or above", RECORD),
    Field(
        "control_q_lower",
        "Float64",
        "the Benjamini-Hochberg q-value of `control_p_lower` over the batch's problems with controls",
        RECORD,
    ),
    Field("control_q_higher", "Float64", "the same of `control_p_higher`", RECORD),
    Field(
        "control_test",
        "string",
        "the rank test's verdict at `--alpha` (0.05): `lower` when `control_p_lower` is at most alpha,"
        " `higher` when `control_p_higher` is, else `neither`; by the q-values with `--fdr`",
        RECORD,
    ),
    Field("pathway", "Int64", "the pathway's number within its problem, from 1", LONG),
    Field("substring", "string", "a reused substring", LONG),
    Field("count", "Int64", "how many joins reuse it", LONG),
    Field("error", "string", "why the problem failed: exception type and message; empty when solved", ALL),
)

FIELDS = tuple(f for f in TABLE if "csv" in f.formats)
LONG_FIELDS = tuple(f for f in TABLE if "csv-long" in f.formats)
# The json record holds the search counters in one object of this name.
STATS = "stats"

CSV_DTYPES = {f.name: f.dtype for f in TABLE}
