#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace motifloom {

// One state of the assembly problem: the segments still to be built, joined into
// one text, with the bounds of each position's segment.
struct RNA {
    std::string seq;
    std::vector<std::uint64_t> startOf;
    std::vector<std::uint64_t> endOf;
    std::vector<std::uint64_t> starts;

    RNA() = default;
    // Sorts `strings` in place; strings shorter than two bytes need no join and are skipped.
    explicit RNA(std::vector<std::string>& strings);
};

// Joins needed to build every segment without any reuse.
inline std::uint64_t upperBound(const RNA& rna) { return rna.seq.size() - rna.starts.size(); }

// Splits the segment holding p after p, in tables shaped like RNA::startOf/endOf.
// A cut at the last position of a segment changes nothing.
void cutAt(std::vector<std::uint64_t>& startOf, std::vector<std::uint64_t>& endOf, std::uint64_t p);

}  // namespace motifloom
