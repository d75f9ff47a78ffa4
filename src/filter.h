#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RNA.h"
#include "RNA_UNIT.h"
#include "run.h"

namespace motifloom {

// The duplicates of `record`, in the way ctx.tuning.filterWay names; every way gives the same
// list for the same seed.
std::vector<FILTERED_UNIT> filter(const RNA& record, RunContext& ctx);

}  // namespace motifloom
