#include "RNA.h"

#include <algorithm>

namespace motifloom {

RNA::RNA(std::vector<std::string>& strings) {
    // std::string orders by unsigned bytes with a prefix first, which is the order records need.
    std::sort(strings.begin(), strings.end());
    for (const std::string& s : strings) {
        if (s.size() < 2) continue;
        starts.push_back(seq.size());
        seq += s;
    }
    startOf.resize(seq.size());
    endOf.resize(seq.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::uint64_t first = starts[k];
        const std::uint64_t last = (k + 1 < starts.size() ? starts[k + 1] : seq.size()) - 1;
        for (std::uint64_t q = first; q <= last; ++q) {
            startOf[q] = first;
            endOf[q] = last;
        }
    }
}

void cutAt(std::vector<std::uint64_t>& startOf, std::vector<std::uint64_t>& endOf, std::uint64_t p) {
    // Read the old end before the left part's ends are rewritten.
    const std::uint64_t last = endOf[p];
    const std::uint64_t first = startOf[p];
    if (last == p) return;
    for (std::uint64_t q = p + 1; q <= last; ++q) startOf[q] = p + 1;
    for (std::uint64_t q = first; q <= p; ++q) endOf[q] = p;
}

}  // namespace motifloom
