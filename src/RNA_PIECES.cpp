/*
 * Splits a record into the segments left after one candidate reuse, and packs a list of segments
 * into a single key string. piecesAfter walks the record's existing segments through endOf and
 * cuts each one further at the unit's sorted cut positions. It drops the reused occurrence and
 * every one-byte piece, then sorts what remains. stateKey writes the total length, then the joined
 * segment text, then each segment's start, with numbers as little-endian 7-bit groups.
 */
#include "RNA_PIECES.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace motifloom {

void piecesAfter(const FILTERED_UNIT& unit, const RNA& rna, std::vector<std::uint64_t>& cuts, Pieces& out) {
    const std::uint64_t n = rna.seq.size();
    if (rna.startOf.size() != n || rna.endOf.size() != n) {
        throw std::invalid_argument("renewRNA: inconsistent record");
    }
    if (unit.dupStart > unit.dupEnd || unit.dupEnd >= n) {
        throw std::invalid_argument("renewRNA: occurrence outside the record");
    }
    // The cuts are copied into the scratch vector and sorted, so the single forward index `next`
    // can find the first cut at or after each piece start.
    cuts.assign(unit.cuts.begin(), unit.cuts.end());
    std::sort(cuts.begin(), cuts.end());
    if (!cuts.empty() && cuts.back() >= n) throw std::invalid_argument("renewRNA: cut outside the record");
    out.clear();
    bool found = false;
    std::size_t next = 0;
    // Each outer pass begins at a segment start, and endOf[from] gives that segment's inclusive
    // end; the loop therefore relies on endOf being filled at every segment start.
    for (std::uint64_t from = 0; from < n;) {
        const std::uint64_t end = rna.endOf[from];
        if (end < from || end >= n) throw std::invalid_argument("renewRNA: inconsistent record");
        while (from <= end) {
            while (next < cuts.size() && cuts[next] < from) ++next;
            // A cut at c ends a piece at c inclusive. A cut at or past the segment's end changes
            // nothing, because the segment ends there anyway. Example: for segment 0..9 with cuts
            // {3,6}, the pieces are 0..3, 4..6 and 7..9.
            const std::uint64_t to = next < cuts.size() && cuts[next] < end ? cuts[next] : end;
            // The occurrence must match one piece exactly, start and end; otherwise the unit is
            // rejected below.
            if (from == unit.dupStart && to == unit.dupEnd) {
                found = true;
            } else if (to > from) {
                out.emplace_back(rna.seq.data() + from, to - from + 1);
            }
            from = to + 1;
        }
    }
    if (!found) throw std::invalid_argument("renewRNA: occurrence is not one segment after the cuts");
    // Sorting puts equal segments next to each other, which the lower bound and the state key
    // depend on.
    std::sort(out.begin(), out.end());
}

void stateKey(const Pieces& segments, std::string& key) {
    key.clear();
    auto put = [&](std::uint64_t v) {
        do {
            // The low seven bits are written, with the high bit set while more bits follow.
            // Example: 300 becomes 0xAC then 0x02.
            key += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
            v >>= 7;
        } while (v != 0);
    };
    std::uint64_t total = 0;
    for (std::string_view seg : segments) total += seg.size();
    // The total length comes first, so the text that follows can be told apart from the start list
    // after it.
    put(total);
    for (std::string_view seg : segments) key.append(seg);
    std::uint64_t start = 0;
    for (std::string_view seg : segments) {
        put(start);
        start += seg.size();
    }
}

}  // namespace motifloom
