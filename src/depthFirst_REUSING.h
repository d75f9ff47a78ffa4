#pragma once

#include <cstdint>

#include "RNA.h"
#include "depthFirst.h"
#include "run.h"

namespace motifloom {

// The plain search's pathways, in its order, found by searching each state once: what a fully
// searched state contributes below it is remembered, within `capacity` states, and reused. The
// cache limits `batch` and `shortLen` are the plain search's alone.
SearchResult reusingSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                           std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx);

}  // namespace motifloom
