#pragma once

#include <cstdint>

#include "index_OUTCOME.h"
#include "index_PARSE.h"
#include "run.h"

namespace motifloom {

// Past this many literals in the model the solver is not tried: memory, not time, is the limit.
inline constexpr std::uint64_t kSatMaxLiterals = 20000000;

// The exact index on a SAT solver (the model in index_MODEL), between a parse `start` and a bound
// `lower` proven before: a descent lowers the joins one model at a time while a climb raises the
// bound from the solver's cores; with `threads` of 2 or more they run at once. Not tried when the
// model would pass `maxLiterals` or the run's memory. Stops early, with what it has, when `ctx`
// asks; RunStopped does not escape, other exceptions from the stop poll do.
SAT_OUTCOME solveIndex(const LAYOUT& layout, const PARSE& start, std::uint64_t lower, RunContext& ctx,
                       std::uint64_t maxLiterals = kSatMaxLiterals, int threads = 2);

}  // namespace motifloom
