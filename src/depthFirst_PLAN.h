#pragma once

#include <vector>

#include "RNA.h"
#include "RNA_UNIT.h"
#include "run_PLAN.h"

namespace motifloom {

// The joins that build the segments of `record` when `units` are reused in order, each applied to
// the state the ones before it left, as the search applied them. `target` numbers the record's
// segments. Throws std::invalid_argument for a unit that does not fit its state.
PLAN planOf(const RNA& record, const std::vector<FILTERED_UNIT>& units);

}  // namespace motifloom
