/*
 * Resets the cut-set table to 64 free slots, and doubles it by putting every held key back through
 * find().
 */
#include "filter_CUTS.h"

namespace motifloom {

void CutsTable::clear() {
    slots_.assign(64, {0, 0});
    count_ = 0;
}

void CutsTable::grow() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> old(2 * slots_.size(), {0, 0});
    old.swap(slots_);
    for (const auto& [high, low] : old) {
        if (high != 0) slots_[find(high, low)] = {high, low};
    }
}

}  // namespace motifloom
