#pragma once

#include <cstdint>

#include "RNA.h"
#include "depthFirst.h"
#include "run.h"

namespace motifloom {

// The node-by-node walk, with level identifiers and per-level tables, that every other way of
// searching must agree with line for line.
SearchResult plainSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                         std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx);

}  // namespace motifloom
