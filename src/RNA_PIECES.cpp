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
    cuts.assign(unit.cuts.begin(), unit.cuts.end());
    std::sort(cuts.begin(), cuts.end());
    if (!cuts.empty() && cuts.back() >= n) throw std::invalid_argument("renewRNA: cut outside the record");
    out.clear();
    bool found = false;
    std::size_t next = 0;
    for (std::uint64_t from = 0; from < n;) {
        const std::uint64_t end = rna.endOf[from];
        if (end < from || end >= n) throw std::invalid_argument("renewRNA: inconsistent record");
        while (from <= end) {
            while (next < cuts.size() && cuts[next] < from) ++next;
            const std::uint64_t to = next < cuts.size() && cuts[next] < end ? cuts[next] : end;
            if (from == unit.dupStart && to == unit.dupEnd) {
                found = true;
            } else if (to > from) {
                out.emplace_back(rna.seq.data() + from, to - from + 1);
            }
            from = to + 1;
        }
    }
    if (!found) throw std::invalid_argument("renewRNA: occurrence is not one segment after the cuts");
    std::sort(out.begin(), out.end());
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
    for (std::uint64_t s : rna.starts) segments.emplace_back(rna.seq.data() + s, rna.endOf[s] - s + 1);
    return segments;
}

void stateKey(const Pieces& segments, std::string& key) {
    key.clear();
    auto put = [&](std::uint64_t v) {
        do {
            key += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
            v >>= 7;
        } while (v != 0);
    };
    std::uint64_t total = 0;
    for (std::string_view seg : segments) total += seg.size();
    put(total);
    for (std::string_view seg : segments) key.append(seg);
    std::uint64_t start = 0;
    for (std::string_view seg : segments) {
        put(start);
        start += seg.size();
    }
}

}  // namespace motifloom
