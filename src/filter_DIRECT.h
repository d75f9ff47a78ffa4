#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "RNA.h"
#include "filter.h"
#include "run.h"

namespace motifloom {

// The reference filter's list for the same seed, unit for unit, found from pairs of equal
// substrings instead of a walk; nothing when the record has too many substrings to number.
std::optional<std::vector<FILTERED_UNIT>> filterDirect(const RNA& record, std::uint32_t seed,
                                                       RunContext& ctx);

// Gives up the buffers that the filter calls of the run reuse, and the bytes they hold against
// its budget; the next call makes them again, as small as its record allows.
void dropFilterScratch(RunContext& ctx);

}  // namespace motifloom
