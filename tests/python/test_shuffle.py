"""Shuffled targets: what each kind keeps, where its seed comes from, and that it reaches every
arrangement with those counts as often as any other."""

from __future__ import annotations

import os
import random
import subprocess
import sys
from collections import Counter
from collections.abc import Iterator
from typing import Any

import pytest
from hypothesis import given
from hypothesis import strategies as st

from motifloom import shuffle

ALL_BYTES = bytes(range(256)) + bytes(range(255, -1, -1)) + bytes(range(0, 256, 3))
INPUTS = {
    "empty": "",
    "empty bytes": b"",
    "one letter": "A",
    "one repeated letter": "AAAAAAA",
    "two letters": "AB",
    "palindrome": "ABRACARBA",
    "prose": "ABRACADABRA ABRACADABRA",
    "beyond latin-1": "αβγαββγαγ",
    "all 256 bytes": ALL_BYTES,
    "nul bytes": b"\0\0\1\0\2\0\1\1\0",
}


def pair_counts(text: Any) -> Counter[Any]:
    return Counter(zip(text, text[1:]))


def assert_keeps(original: Any, shuffled: Any, kind: str) -> None:
    assert type(shuffled) is type(original)
    assert Counter(shuffled) == Counter(original)
    if kind == "pairs":
        assert pair_counts(shuffled) == pair_counts(original)
        assert shuffled[:1] == original[:1] and shuffled[-1:] == original[-1:]


def orders(counts: Counter[Any]) -> Iterator[tuple[Any, ...]]:
    """Every distinct order of a multiset of letters."""
    if not +counts:
        yield ()
        return
    for letter in sorted(+counts):
        counts[letter] -= 1
        for rest in orders(counts):
            yield (letter, *rest)
        counts[letter] += 1


def arrangements(text: Any, kind: str) -> set[Any]:
    """By brute force: every text with the letter counts of ``text`` (and for pairs its pair
    counts and first letter, which fix the last)."""
    join = "".join if isinstance(text, str) else bytes
    found = {join(o) for o in orders(Counter(text))}
    if kind == "pairs":
        found = {t for t in found if t[:1] == text[:1] and pair_counts(t) == pair_counts(text)}
    return found


@pytest.mark.parametrize("kind", ["letters", "pairs"])
@pytest.mark.parametrize("text", INPUTS.values(), ids=INPUTS.keys())
def test_a_shuffle_keeps_its_counts(text: Any, kind: str) -> None:
    for number in range(5):
        assert_keeps(text, shuffle(text, kind, seed=7, number=number), kind)


texts = st.text(st.characters(codec="utf-8"), max_size=60) | st.binary(max_size=60)


@given(texts, st.sampled_from(["letters", "pairs"]), st.integers(0, 2**64 - 1), st.integers(0, 10**9))
def test_every_seed_keeps_the_counts(text: Any, kind: str, seed: int, number: int) -> None:
    assert_keeps(text, shuffle(text, kind, seed=seed, number=number), kind)


def test_a_problem_shuffles_each_target_on_its_own() -> None:
    targets = ["ABRACADABRA", "ABRACADABRA", "AB"]
    out = shuffle(targets, "pairs", seed=1, problem=2, number=3)
    assert isinstance(out, tuple) and len(out) == 3
    for original, shuffled in zip(targets, out):
        assert_keeps(original, shuffled, "pairs")
    # Equal targets that shared a seed would share their shuffle, and so a reuse the null lacks.
    assert out[0] != out[1]
    assert shuffle([], seed=1) == ()
    assert shuffle([b"AB", b"BA"], seed=1) in {(b"AB", b"BA"), (b"BA", b"AB"), (b"AB", b"AB"), (b"BA", b"BA")}


# Pinned outputs: the seed's derivation and the sampler must give these on any machine and Python.
PINNED = [
    ("ABRACADABRA", "letters", 1, 0, 0, "DAARCAABRBA"),
    ("ABRACADABRA", "pairs", 1, 0, 0, "ABRABRACADA"),
    ("ABRACADABRA", "pairs", 2**64 - 1, 84, 9, "ABRADACABRA"),
    ("αβγαββγαγ", "letters", 3, 0, 1, "βγαγαγαββ"),
    (b"\0\1\0\2\0\3\1\3\0\2", "pairs", 5, 1, 2, b"\0\3\1\3\0\2\0\1\0\2"),
]


@pytest.mark.parametrize(("text", "kind", "seed", "problem", "number", "expected"), PINNED)
def test_a_seed_gives_the_same_shuffle_everywhere(
    text: Any, kind: str, seed: int, problem: int, number: int, expected: Any
) -> None:
    assert shuffle(text, kind, seed=seed, problem=problem, number=number) == expected


def test_the_seed_depends_on_no_hash_and_no_global_random_state() -> None:
    text = "ABRACADABRA" * 3
    random.seed(0)
    state = random.getstate()
    first = shuffle(text, "pairs", seed=9, problem=1, number=2)
    assert random.getstate() == state
    random.seed(1)
    assert shuffle(text, "pairs", seed=9, problem=1, number=2) == first
    code = f"import motifloom; print(motifloom.shuffle({text!r}, 'pairs', seed=9, problem=1, number=2))"
    for hash_seed in ("1", "2"):
        env = {**os.environ, "PYTHONHASHSEED": hash_seed}
        command = [sys.executable, "-c", code]
        done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
        assert done.stdout.strip() == first, done.stderr


@pytest.mark.parametrize("kind", ["letters", "pairs"])
def test_each_number_problem_and_target_gets_a_shuffle_of_its_own(kind: str) -> None:
    rng = random.Random(3)
    text = "".join(rng.choice("ACGT") for _ in range(60))
    by_number = {shuffle(text, kind, seed=4, number=n) for n in range(20)}
    by_problem = {shuffle(text, kind, seed=4, problem=p) for p in range(20)}
    by_target = set(shuffle([text] * 20, kind, seed=4))
    assert len(by_number) == len(by_problem) == len(by_target) == 20
    assert by_number != by_problem
    assert shuffle(text, kind, seed=4) != shuffle(text, kind, seed=5)


SMALL = [
    ("AABC", "letters"),
    (b"\0\0\xff\1", "letters"),
    ("AABABBAB", "pairs"),
    ("ABCABCBACBA", "pairs"),
    (b"\0\1\0\2\1\0\2\2\0", "pairs"),
]


@pytest.mark.parametrize(("text", "kind"), SMALL)
def test_every_arrangement_is_reached_about_equally_often(text: Any, kind: str) -> None:
    every = arrangements(text, kind)
    assert len(every) > 1
    draws = 150 * len(every)
    seen = Counter(shuffle(text, kind, seed=11, number=n) for n in range(draws))
    assert set(seen) == every
    # A sampler that favours some paths, as one that shuffles each letter's successors on its own
    # does, fails this; the seeds are pinned, so a fair one passes every time.
    expected = draws / len(every)
    chi2 = sum((n - expected) ** 2 / expected for n in seen.values())
    freedom = len(every) - 1
    assert chi2 < freedom + 5 * (2 * freedom) ** 0.5


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda: shuffle("AB", "triples"), ValueError, "kind must be one of letters, pairs"),
        (lambda: shuffle("AB", seed=-1), ValueError, "seed must be an integer from 0"),
        (lambda: shuffle("AB", seed=2**64), ValueError, "seed must be an integer from 0"),
        (lambda: shuffle("AB", seed=True), TypeError, "seed must be an integer"),
        (lambda: shuffle("AB", seed=1, problem=-1), ValueError, "problem must be 0 or more"),
        (lambda: shuffle([], seed=1, number=1.0), TypeError, "number must be an integer"),
        (lambda: shuffle(["AB", b"AB"]), TypeError, "targets mix str and bytes"),
        (lambda: shuffle(["AB", 3]), TypeError, "a target must be str or bytes, not int"),
        (lambda: shuffle("".join(map(chr, range(300, 600)))), ValueError, "300 distinct characters"),
    ],
    ids=["kind", "negative seed", "large seed", "bool seed", "problem", "float", "mixed", "int", "alphabet"],
)
def test_bad_arguments_say_what_is_wrong(call: Any, error: type[Exception], message: str) -> None:
    with pytest.raises(error, match=message):
        call()
