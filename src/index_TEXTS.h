#pragma once

#include <cstdint>
#include <vector>

#include "index_PARSE.h"
#include "run.h"

namespace motifloom {

// The occurrences of one text of two bytes or more that occurs at least twice without overlap,
// with the model's variables for them once it is built.
struct REPEATED_TEXT {
    std::uint64_t len = 0;
    std::vector<std::uint64_t> pos;  // ascending
    std::vector<int> src;            // source variable per occurrence, 0 where none can be one
    std::vector<int> reuse;          // reuse variable per occurrence, 0 where none is earlier
    std::vector<std::size_t> last;   // per reuse: the last occurrence that ends before it
};

// Every such text inside one target, ordered by first occurrence, then length. Gives up,
// returning false, once they hold more than `budget` occurrences. Polls `ctx`.
bool repeatedTexts(const LAYOUT& layout, std::uint64_t budget, RunContext& ctx,
                   std::vector<REPEATED_TEXT>& done);

}  // namespace motifloom
