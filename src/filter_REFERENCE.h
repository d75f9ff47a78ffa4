#pragma once

#include <cstdint>
#include <vector>

#include "RNA.h"
#include "filter.h"
#include "run.h"

namespace motifloom {

// The filter every other way must equal: walks the cut schemes of SCHEME in the order `seed`
// shuffles, then merges the saved schemes that are the same reuse, keeping the last of each.
std::vector<FILTERED_UNIT> filterReference(const RNA& record, std::uint32_t seed, RunContext& ctx);

}  // namespace motifloom
