#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace motifloom {

// One candidate reuse of a repeated substring of one record: the occurrence taken out
// (dupStart..dupEnd, inclusive) and the cuts that make it a segment of its own. The filter finds
// them; the records apply them, so the type sits with the records.
struct FILTERED_UNIT {
    std::string dupStr;
    std::vector<std::uint64_t> cuts;
    std::uint64_t dupStart = 0;
    std::uint64_t dupEnd = 0;
};

}  // namespace motifloom
