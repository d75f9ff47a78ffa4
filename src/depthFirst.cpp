/*
 * Supports the exhaustive search. It rebuilds a record after a reuse and compares pathways by the
 * multiset of substrings they reuse. It cuts a parent's key out of a level identifier and turns
 * lists of units into reported pathways with counts, index and plan. It also dispatches to the
 * plain or the reusing search according to ctx.tuning.searchWay.
 */
#include "depthFirst.h"

#include <algorithm>
#include <stdexcept>

#include "RNA_PIECES.h"
#include "depthFirst_PLAIN.h"
#include "depthFirst_PLAN.h"
#include "depthFirst_REUSING.h"

namespace motifloom {

RNA renewRNA(const FILTERED_UNIT& unit, const RNA& rna) {
    std::vector<std::uint64_t> cuts;
    Pieces pieces;
    // Fresh scratch vectors on each call; piecesAfter throws std::invalid_argument before any
    // record is built when the unit does not fit.
    piecesAfter(unit, rna, cuts, pieces);
    return recordOf(pieces);
}

bool isPathEquiv(const std::vector<FILTERED_UNIT>& a, const std::vector<FILTERED_UNIT>& b) {
    if (a.size() != b.size()) return false;
    // Each unit of `b` can be matched at most once. Since both lists have the same size and every
    // unit of `a` found a partner, the two multisets of dupStr are equal.
    std::vector<bool> taken(b.size(), false);
    for (const FILTERED_UNIT& unit : a) {
        bool matched = false;
        for (std::size_t i = 0; i < b.size() && !matched; ++i) {
            if (!taken[i] && b[i].dupStr == unit.dupStr) taken[i] = matched = true;
        }
        if (!matched) return false;
    }
    return true;
}

std::string dupLookupTabRNA_key(const IDSTACK& s) {
    const std::size_t m = s.levels.size();
    // With a single level the parent is the root. With no levels the whole identifier is used as
    // it stands.
    if (m == 1) return "initial_level";
    if (m == 0) return s.idStr;
    std::size_t commas = 0;
    // Keeps the identifier up to and including its (m-1)th comma. Example: for m = 3 and "a,b,c,",
    // this returns "a,b,". With fewer commas the whole string is returned.
    for (std::size_t k = 0; k < s.idStr.size(); ++k) {
        if (s.idStr[k] == ',' && ++commas == m - 1) return s.idStr.substr(0, k + 1);
    }
    return s.idStr;
}

std::uint64_t idSK_size(const std::string& id) {
    return static_cast<std::uint64_t>(std::count(id.begin(), id.end(), ','));
}

std::vector<ONE_PATH> toPaths(const RNA& record, const std::vector<std::vector<FILTERED_UNIT>>& bestPaths) {
    std::vector<ONE_PATH> result;
    for (const auto& path : bestPaths) {
        ONE_PATH one;
        std::uint64_t saving = 0;
        for (const FILTERED_UNIT& unit : path) {
            // A reused substring of length L spares L-1 joins compared with building it afresh.
            // Example: two reuses of "ACG" save 4, so the index is the record's upper bound minus
            // 4.
            saving += unit.dupStr.size() - 1;
            // A linear search keeps the substrings in first-use order and counts repeats against
            // the first entry.
            const auto known = std::find(one.dupStrs.begin(), one.dupStrs.end(), unit.dupStr);
            if (known != one.dupStrs.end()) {
                ++one.dupCounts[static_cast<std::size_t>(known - one.dupStrs.begin())];
            } else {
                one.dupStrs.push_back(unit.dupStr);
                one.dupCounts.push_back(1);
            }
        }
        one.assemblyIndex = upperBound(record) - saving;
        one.plan = planOf(record, path);
        result.push_back(std::move(one));
    }
    return result;
}

std::vector<ONE_PATH> depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                                       std::uint64_t shortLen) {
    RunContext ctx;
    return depthFirstSearch(record, capacity, batch, shortLen, ctx).paths;
}

SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, RunContext& ctx) {
    // Adapts the free filter function to the FilterFn signature, so both overloads share one
    // search entry point.
    const FilterFn plain = [](const RNA& rna, RunContext& c) { return filter(rna, c); };
    return depthFirstSearch(record, capacity, batch, shortLen, plain, ctx);
}

SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx) {
    // Any searchWay other than plain, including reusing, goes to reusingSearch.
    switch (ctx.tuning.searchWay) {
        case SearchWay::plain:
            return plainSearch(record, capacity, batch, shortLen, filterFn, ctx);
        case SearchWay::reusing:
            break;
    }
    return reusingSearch(record, capacity, batch, shortLen, filterFn, ctx);
}

}  // namespace motifloom
