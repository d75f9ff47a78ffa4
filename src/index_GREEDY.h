#pragma once

#include "index_PARSE.h"
#include "main_RUN.h"

namespace motifloom {

// A quick pathway, no proof of quality: rounds of pairing, each replacing the adjacent pairs
// that occur at least twice by a new piece (the more frequent of two overlapping pairs first),
// until no pair repeats; then every piece built before is reused, and a target equal to an
// earlier one is reused whole. Near-linear in practice. Polls `ctx` and lets RunStopped through.
PARSE greedyParse(const LAYOUT& layout, RunContext& ctx);

}  // namespace motifloom
