#include "depthFirst_PLAN.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string_view>

namespace motifloom {

namespace {

// A segment of some state of the search, with where it lies in a segment of the first record.
struct Piece {
    std::string_view text;
    std::uint64_t target;
    std::uint64_t offset;
};

// A segment that a step cut: it is joined back from its pieces, which lie at `bounds`.
struct Rejoin {
    std::uint64_t target;
    std::uint64_t offset;
    std::vector<std::uint64_t> bounds;  // 0, each cut's end, the segment's length
};

// Joins bounds[lo, hi] into one product, about halving the text at each join: a shallow tree
// reads better than a chain, and any tree over the same pieces takes the same number of joins.
void joinRange(PLAN& plan, std::uint64_t target, std::uint64_t offset,
               const std::vector<std::uint64_t>& bounds, std::size_t lo, std::size_t hi) {
    if (hi - lo < 2) return;
    const std::uint64_t middle = bounds[lo] + (bounds[hi] - bounds[lo]) / 2;
    std::size_t mid = lo + 1;
    while (mid + 1 < hi && bounds[mid + 1] <= middle) ++mid;
    joinRange(plan, target, offset, bounds, lo, mid);
    joinRange(plan, target, offset, bounds, mid, hi);
    plan.push_back({target, offset + bounds[lo], offset + bounds[mid], offset + bounds[hi]});
}

// Applies `unit` to `state` as the search does: notes the segments it cuts and returns what is
// left, sorted as the next record lays it out, so that the next unit's positions point into it.
std::vector<Piece> applyUnit(const std::vector<Piece>& state, const FILTERED_UNIT& unit,
                             std::vector<Rejoin>& rejoins) {
    std::vector<std::uint64_t> cuts = unit.cuts;
    std::sort(cuts.begin(), cuts.end());
    std::vector<Piece> next;
    bool found = false;
    std::uint64_t at = 0;
    auto cut = cuts.begin();
    for (const Piece& seg : state) {
        const std::uint64_t last = at + seg.text.size() - 1;
        Rejoin rejoin{seg.target, seg.offset, {0}};
        for (std::uint64_t from = at; from <= last;) {
            while (cut != cuts.end() && *cut < from) ++cut;
            const std::uint64_t to = cut != cuts.end() && *cut < last ? *cut : last;
            if (from == unit.dupStart && to == unit.dupEnd) {
                found = true;  // reused: an equal piece is left to be built
            } else if (to > from) {
                next.push_back(
                    {seg.text.substr(from - at, to - from + 1), seg.target, seg.offset + (from - at)});
            }
            rejoin.bounds.push_back(to + 1 - at);
            from = to + 1;
        }
        if (rejoin.bounds.size() > 2) rejoins.push_back(std::move(rejoin));
        at = last + 1;
    }
    if (!found || (!cuts.empty() && cuts.back() >= at)) {
        throw std::invalid_argument("planOf: a unit does not fit the state it is applied to");
    }
    std::stable_sort(next.begin(), next.end(),
                     [](const Piece& a, const Piece& b) { return a.text < b.text; });
    return next;
}

}  // namespace

PLAN planOf(const RNA& record, const std::vector<FILTERED_UNIT>& units) {
    std::vector<Piece> state;
    for (std::size_t k = 0; k < record.starts.size(); ++k) {
        const std::uint64_t s = record.starts[k];
        state.push_back({std::string_view(record.seq).substr(s, record.endOf[s] - s + 1), k, 0});
    }
    std::vector<std::vector<Rejoin>> steps(units.size());
    for (std::size_t k = 0; k < units.size(); ++k) state = applyUnit(state, units[k], steps[k]);

    // What is left at the end is built from single characters; then each step's cut segments are
    // joined back, the last step first, since its pieces are what the later steps left or reused.
    PLAN plan;
    for (const Piece& seg : state) {
        std::vector<std::uint64_t> bounds(seg.text.size() + 1);
        std::iota(bounds.begin(), bounds.end(), 0);
        joinRange(plan, seg.target, seg.offset, bounds, 0, seg.text.size());
    }
    for (std::size_t k = units.size(); k-- > 0;) {
        for (const Rejoin& r : steps[k])
            joinRange(plan, r.target, r.offset, r.bounds, 0, r.bounds.size() - 1);
    }
    return plan;
}

}  // namespace motifloom
