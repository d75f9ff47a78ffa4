#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace motifloom {

// A set of at most four cut positions. Sets are compared and looked up by a packed form, which
// seal() fills in once the positions are sorted: the size and four positions of 30 bits each.
// Records that have substring ids are far shorter than 2^30 bytes.
struct Cuts {
    std::array<std::uint64_t, 4> pos{};
    std::uint8_t size = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    void seal() {
        high = std::uint64_t{size} << 60 | pos[0] << 30 | (size > 1 ? pos[1] : 0);
        low = (size > 2 ? pos[2] : 0) << 30 | (size > 3 ? pos[3] : 0);
    }
    bool operator==(const Cuts& o) const { return high == o.high && low == o.low; }
};

// The distinct cut sets met so far, by their packed form, in an open-addressing table.
class CutsTable {
public:
    void clear();
    // True when `c` was not there yet.
    bool insert(const Cuts& c) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = find(c.high, c.low);
        if (slots_[i].first != 0) return false;
        slots_[i] = {c.high, c.low};
        ++count_;
        return true;
    }
    bool contains(const Cuts& c) const { return slots_[find(c.high, c.low)].first != 0; }
    std::uint64_t heapBytes() const { return slots_.capacity() * sizeof(slots_[0]); }

private:
    // The slot holding the key, or the free slot where it would go. A sealed set's high word
    // holds its size, so 0 marks a free slot.
    std::size_t find(std::uint64_t high, std::uint64_t low) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i =
            static_cast<std::size_t>(((high * 0x9e3779b97f4a7c15ULL) ^ low) * 0xbf58476d1ce4e5b9ULL >> 32) &
            mask;
        while (slots_[i].first != 0 && (slots_[i].first != high || slots_[i].second != low))
            i = (i + 1) & mask;
        return i;
    }

    void grow();

    std::vector<std::pair<std::uint64_t, std::uint64_t>> slots_ =
        std::vector<std::pair<std::uint64_t, std::uint64_t>>(64);
    std::size_t count_ = 0;
};

}  // namespace motifloom
