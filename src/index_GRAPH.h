#pragma once

#include <cstdint>
#include <vector>

namespace motifloom {

// The occurrence graph of a set of texts over one string: at each position, the texts that end
// there. A parse of a span is a path through it, each step a byte or one occurrence, and the
// fewest phrases are the shortest path, found in one pass since every edge points back.
class GRAPH {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static constexpr std::uint32_t kByte = UINT32_MAX - 1;  // a phrase of one byte

    // No text yet over positions [0, size].
    explicit GRAPH(std::uint64_t size);

    // Takes every text out, and frees the scratch of the parses.
    void clear();
    void release();

    // An edge per occurrence of text `id`, of `len` bytes, at each start of `occ`; `take` removes
    // them again, for the same `occ`. Edges freed are used again before the table grows.
    void put(std::uint32_t id, std::uint32_t len, const std::vector<std::uint32_t>& occ);
    void take(std::uint32_t id, const std::vector<std::uint32_t>& occ);

    // The fewest phrases of [from, to), with texts shorter than `limit`; the phrases go to path().
    // Of equal parses it takes the one with the longer last phrase at each place: it keeps
    // longer texts in use.
    std::uint32_t fewest(std::uint32_t from, std::uint32_t to, std::uint32_t limit);
    const std::vector<std::uint32_t>& path() const { return path_; }

    // Bytes of phrase `p`, a byte or a text in the graph.
    std::uint32_t lengthOf(std::uint32_t p) const { return p == kByte ? 1 : len_[p]; }
    // What it holds, for a run's budget.
    std::uint64_t bytes() const;
    // For tests: the texts ending at `pos`, most recently put first.
    std::vector<std::uint32_t> endingAt(std::uint32_t pos) const;

private:
    struct EDGE {
        std::uint32_t text;
        std::uint32_t next;
    };

    std::vector<std::uint32_t> head_;  // per position: the first edge of a text ending there
    std::vector<EDGE> edges_;
    std::uint32_t freeEdge_ = kNone;
    std::vector<std::uint32_t> len_;  // per text id, while it has edges
    std::vector<std::uint32_t> dist_, via_, path_;
};

}  // namespace motifloom
