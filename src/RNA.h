#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// Segments of a record as views into its text.
using Pieces = std::vector<std::string_view>;

// The record of `pieces`, in their order; none may be empty.
RNA recordOf(const Pieces& pieces);

// The segments of `rna`, in its order.
Pieces segmentsOf(const RNA& rna);

// Joins needed to build every segment without any reuse.
inline std::uint64_t upperBound(const RNA& rna) { return rna.seq.size() - rna.starts.size(); }
inline std::uint64_t upperBound(const Pieces& segments) {
    std::uint64_t joins = 0;
    for (std::string_view segment : segments) joins += segment.size() - 1;
    return joins;
}

// What a cut after p leaves of its segment: the one-byte piece on the left, or on the right,
// can never be a duplicate, so only the other piece is looked at. `none` when nothing was cut.
enum class CutKind { none, leftByte, rightByte, twoPieces };

// Splits the segment holding p after p, in tables shaped like RNA::startOf/endOf.
// A cut at the last position of a segment changes nothing.
inline CutKind cutAt(std::vector<std::uint64_t>& startOf, std::vector<std::uint64_t>& endOf,
                     std::uint64_t p) {
    // Read the old bounds before the left part's ends are rewritten.
    const std::uint64_t last = endOf[p];
    const std::uint64_t first = startOf[p];
    if (last == p) return CutKind::none;
    for (std::uint64_t q = p + 1; q <= last; ++q) startOf[q] = p + 1;
    for (std::uint64_t q = first; q <= p; ++q) endOf[q] = p;
    if (p == first) return CutKind::leftByte;
    return last == p + 1 ? CutKind::rightByte : CutKind::twoPieces;
}

// Joins the segments on either side of a cut after p again, undoing cutAt.
inline void restoreAt(std::vector<std::uint64_t>& startOf, std::vector<std::uint64_t>& endOf,
                      std::uint64_t p) {
    const std::uint64_t first = startOf[p];
    const std::uint64_t last = endOf[p + 1];
    for (std::uint64_t q = p + 1; q <= last; ++q) startOf[q] = first;
    for (std::uint64_t q = first; q <= p; ++q) endOf[q] = last;
}

}  // namespace motifloom
