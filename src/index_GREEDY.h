#pragma once

#include <cstddef>

#include "index_PARSE.h"
#include "run.h"

namespace motifloom {

// Which pairs a step of pairing replaces: in rounds, every pair that repeats (the more frequent
// of two overlapping pairs first), or one pair at a time, one that repeats most (9% fewer joins
// on a million bases of DNA, in twice the time: 0.8 s against 0.4 s).
enum class PAIRING { ALL_REPEATS, MOST_FREQUENT };

// Which of the pairs that repeat equally often the frequent pairing takes first: the one whose
// left (or right) piece is the newest, or the oldest (single bytes are the oldest). Each order
// gives another pathway, and none is best on every input.
enum class TIES { NEWEST_LEFT, OLDEST_LEFT, NEWEST_RIGHT, OLDEST_RIGHT };

// A quick pathway, no proof of quality: pairing as `pairing` says, each step replacing adjacent
// pairs by a new piece, until no pair repeats; then every piece built before is reused, and a
// target equal to an earlier one is reused whole. Near-linear in practice. Polls `ctx` and lets
// RunStopped through.
PARSE greedyParse(const LAYOUT& layout, RunContext& ctx, PAIRING pairing = PAIRING::ALL_REPEATS,
                  TIES ties = TIES::NEWEST_LEFT);

// The order of ties moves the frequent pairing's pathway by a few percent either way (DNA of 192
// bases: 99 to 105 joins), so up to here every order is tried: 0.06 s each on 10^5 bytes.
inline constexpr std::size_t kEveryTieOrderMax = 200000;

// The pathway with the fewest joins among the pairings above, into `best`: each one that takes
// fewer joins replaces it as it comes, so a stop part way keeps the best so far. Past
// `everyOrderUpTo` bytes the frequent pairing takes only its first order of ties. Lets
// RunStopped through. Each pairing holds what it builds against `ctx`'s budget, and stops the run
// (RunStopped, the stop saying memory) when that would pass it: pairing in rounds holds about 11
// bytes a character, the frequent pairing about 40.
void bestGreedyParse(const LAYOUT& layout, RunContext& ctx, PARSE& best,
                     std::size_t everyOrderUpTo = kEveryTieOrderMax);

// The same without the pairing in rounds, which is the quicker (a quarter of a second on a
// million bytes, a third of the frequent pairing's time) and comes first on its own.
void improveGreedyParse(const LAYOUT& layout, RunContext& ctx, PARSE& best,
                        std::size_t everyOrderUpTo = kEveryTieOrderMax);

}  // namespace motifloom
