#pragma once

#include "RNA.h"
#include "filter.h"

namespace motifloom {

// Two equal whole segments need no cut at all: true, with the earlier one in `unit`.
bool findWholeDuplicate(const RNA& record, FILTERED_UNIT& unit);

}  // namespace motifloom
