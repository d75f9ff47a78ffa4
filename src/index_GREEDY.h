#pragma once

#include "index_PARSE.h"
#include "main_RUN.h"

namespace motifloom {

// Which pairs a step of pairing replaces: in rounds, every pair that repeats (the more frequent
// of two overlapping pairs first), or one pair at a time, one that repeats most (some 10% fewer
// joins on DNA, and about twice as long).
enum class PAIRING { ALL_REPEATS, MOST_FREQUENT };

// A quick pathway, no proof of quality: pairing as `pairing` says, each step replacing adjacent
// pairs by a new piece, until no pair repeats; then every piece built before is reused, and a
// target equal to an earlier one is reused whole. Near-linear in practice. Polls `ctx` and lets
// RunStopped through.
PARSE greedyParse(const LAYOUT& layout, RunContext& ctx, PAIRING pairing = PAIRING::ALL_REPEATS);

}  // namespace motifloom
