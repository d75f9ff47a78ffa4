#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RNA.h"
#include "depthFirst_IDSTACK.h"
#include "filter.h"
#include "run.h"
#include "run_PLAN.h"

namespace motifloom {

// One best assembly pathway: the distinct reused substrings in order of first use, how many
// steps reuse each, and the pathway's assembly index; and the joins that build it, over the
// segments of the record searched.
struct ONE_PATH {
    std::vector<std::string> dupStrs;
    std::vector<std::uint64_t> dupCounts;
    std::uint64_t assemblyIndex = 0;
    PLAN plan;
};

// The record left to build once `unit` is reused in `rna`. Rejects, with std::invalid_argument,
// a unit that does not fit the record instead of reading out of bounds.
RNA renewRNA(const FILTERED_UNIT& unit, const RNA& rna);

// True when both pathways reuse the same substrings the same number of times, in any order.
bool isPathEquiv(const std::vector<FILTERED_UNIT>& a, const std::vector<FILTERED_UNIT>& b);

// Key of the parent's record: "initial_level" for the root's children.
std::string dupLookupTabRNA_key(const IDSTACK& s);

// Depth of a level identifier: its number of commas.
std::uint64_t idSK_size(const std::string& id);

// The pathways that `bestPaths` make, each with its reuses counted in first-use order.
std::vector<ONE_PATH> toPaths(const RNA& record, const std::vector<std::vector<FILTERED_UNIT>>& bestPaths);

using FilterFn = std::function<std::vector<FILTERED_UNIT>(const RNA&, RunContext&)>;

struct SearchResult {
    std::vector<ONE_PATH> paths;
    bool complete = true;  // false when the run was stopped before the search was exhausted
};

// Exhaustive depth-first search for the pathways with the greatest total saving, in the way
// ctx.tuning.searchWay names; every way reports the same pathways. The three numbers bound the
// result cache. `record` is left unchanged.
std::vector<ONE_PATH> depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                                       std::uint64_t shortLen);
SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, RunContext& ctx);
// The same search over duplicate lists from `filterFn`, so that its rules can be exercised on
// hand-made trees.
SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx);

}  // namespace motifloom
