#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RNA.h"
#include "main_RUN.h"

namespace motifloom {

// One candidate reuse of a repeated substring of one record: the occurrence taken out
// (dupStart..dupEnd, inclusive) and the cuts that make it a segment of its own.
struct FILTERED_UNIT {
    std::string dupStr;
    std::vector<std::uint64_t> cuts;
    std::uint64_t dupStart = 0;
    std::uint64_t dupEnd = 0;
};

// The duplicates of `record`, in the way ctx.tuning.filterWay names; every way gives the same
// list for the same seed.
std::vector<FILTERED_UNIT> filter(const RNA& record, RunContext& ctx);

}  // namespace motifloom
