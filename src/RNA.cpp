/*
 * Sorts the targets, keeps those of two or more bytes and lays them end to end in one text,
 * recording each segment's start and, per position, its segment's first and last position.
 * segmentsOf reads the segments back as views from those tables.
 */
#include "RNA.h"

#include <algorithm>
#include <cstddef>

namespace motifloom {

RNA::RNA(std::vector<std::string>& strings) {
    // std::string orders by unsigned bytes with a prefix first, which is the order records need.
    std::sort(strings.begin(), strings.end());
    Pieces pieces;
    for (const std::string& s : strings) {
        // Shorter strings need no join, and recordOf takes no empty piece.
        if (s.size() >= 2) pieces.emplace_back(s);
    }
    *this = recordOf(pieces);
}

RNA recordOf(const Pieces& pieces) {
    RNA rna;
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    rna.seq.reserve(total);
    rna.starts.reserve(pieces.size());
    rna.startOf.resize(total);
    rna.endOf.resize(total);
    for (std::string_view piece : pieces) {
        const std::uint64_t start = rna.seq.size();
        // Ends are inclusive: "ACG" placed at 5 gives start 5 and end 7, so positions 5 to 7 get
        // startOf 5 and endOf 7.
        const std::uint64_t end = start + piece.size() - 1;
        rna.starts.push_back(start);
        rna.seq.append(piece);
        std::fill(rna.startOf.begin() + static_cast<std::ptrdiff_t>(start),
                  rna.startOf.begin() + static_cast<std::ptrdiff_t>(end) + 1, start);
        std::fill(rna.endOf.begin() + static_cast<std::ptrdiff_t>(start),
                  rna.endOf.begin() + static_cast<std::ptrdiff_t>(end) + 1, end);
    }
    return rna;
}

Pieces segmentsOf(const RNA& rna) {
    Pieces segments;
    segments.reserve(rna.starts.size());
    // The views point into rna.seq, so they are valid only while rna lives unchanged.
    for (std::uint64_t s : rna.starts) segments.emplace_back(rna.seq.data() + s, rna.endOf[s] - s + 1);
    return segments;
}

}  // namespace motifloom
