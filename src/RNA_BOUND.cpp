#include "RNA_BOUND.h"

#include <algorithm>

namespace motifloom {

std::uint64_t lowerBoundOf(const Pieces& segments, BoundScratch& scratch, RunContext& ctx,
                           std::uint64_t enough) {
    PairMarks& marks = scratch.marks;
    marks.reset();
    std::uint64_t pairs = 0;
    std::uint64_t chain = 0;
    std::uint64_t distinct = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const std::string_view seg = segments[k];
        pairs += marks.markPairs(seg);
        chain = std::max(chain, scratch.chains.of(seg.size()));
        // Each distinct segment is the result of a join of its own.
        if (k == 0 || segments[k - 1] != seg) ++distinct;
    }
    const std::uint64_t simple = std::max({pairs, chain, distinct});
    if (simple >= enough) return simple;
    // Split the joins into those whose results lie inside one segment T and the rest. The first
    // are at least the shortest addition chain for |T|, and at least the distinct pairs inside T,
    // each the junction of one of them. The rest make every other distinct segment that does not
    // lie inside T, one join each, and every pair that does not occur in T, one junction each.
    std::uint64_t around = 0;
    for (std::size_t t = 0; t < segments.size(); ++t) {
        const std::string_view inner = segments[t];
        if (t > 0 && segments[t - 1] == inner) continue;
        ctx.tick(segments.size() + inner.size());
        marks.reset();
        const std::uint64_t innerPairs = marks.markPairs(inner);
        const std::uint64_t within = std::max(scratch.chains.of(inner.size()), innerPairs);
        std::uint64_t outside = 0;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (k == t || (k > 0 && segments[k - 1] == segments[k])) continue;
            ctx.tick(inner.size() / 16);
            if (segments[k].size() > inner.size() || inner.find(segments[k]) == std::string_view::npos)
                ++outside;
        }
        around = std::max(around, within + std::max(outside, pairs - innerPairs));
        if (around >= enough) break;
    }
    return std::max(simple, around);
}

std::uint64_t lowerBound(const RNA& rna) {
    RunContext unpolled;
    return lowerBound(rna, unpolled);
}

std::uint64_t lowerBound(const RNA& rna, RunContext& ctx) {
    BoundScratch scratch;
    const Pieces segments = segmentsOf(rna);
    // The simple part alone: cheap, and already a bound.
    RunContext unpolled;
    const std::uint64_t simple = lowerBoundOf(segments, scratch, unpolled, 0);
    try {
        return lowerBoundOf(segments, scratch, ctx);
    } catch (const RunStopped&) {
        return simple;
    }
}

}  // namespace motifloom
