#pragma once

#include "index_PARSE.h"
#include "main_RUN.h"

namespace motifloom {

// Which pairs a round of pairing replaces: every pair that repeats (few rounds), or only the
// pairs that repeat most (more rounds, fewer joins: some 5% on DNA).
enum class PAIRING { ALL_REPEATS, MOST_FREQUENT };

// A quick pathway, no proof of quality: rounds of pairing, each replacing the adjacent pairs
// that `pairing` picks by a new piece (the more frequent of two overlapping pairs first),
// until no pair repeats; then every piece built before is reused, and a target equal to an
// earlier one is reused whole. Near-linear in practice with ALL_REPEATS. Polls `ctx` and lets
// RunStopped through.
PARSE greedyParse(const LAYOUT& layout, RunContext& ctx, PAIRING pairing = PAIRING::ALL_REPEATS);

}  // namespace motifloom
