#include "index.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "RNA.h"
#include "depthFirst_BOUND.h"
#include "index_GREEDY.h"
#include "index_PARSE.h"
#include "index_SAT.h"

namespace motifloom {

namespace {

// A greedy or stopped pathway may build one text at two places of its tree. Building it once
// is a pathway too, with fewer joins, and a plan must build each product once: later builders
// go, then the joins nothing needs any more. Returns true when anything went. Linear in the plan,
// so it runs even after a stop: a stopped run's pathway must be as sound as any other.
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan) {
    auto product = [&](const JOIN& j) {
        return std::string_view(targets[j.target]).substr(j.start, j.end - j.start);
    };
    std::unordered_set<std::string_view> built;
    std::vector<bool> keep(plan.size(), false);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        keep[k] = built.insert(product(plan[k])).second;
    }
    std::unordered_set<std::string_view> needed(targets.begin(), targets.end());
    for (std::size_t k = plan.size(); k-- > 0;) {
        if (!keep[k]) continue;
        const JOIN& j = plan[k];
        keep[k] = needed.count(product(j)) != 0;
        if (!keep[k]) continue;
        const std::string_view t(targets[j.target]);
        needed.insert(t.substr(j.start, j.split - j.start));
        needed.insert(t.substr(j.split, j.end - j.split));
    }
    if (std::all_of(keep.begin(), keep.end(), [](bool b) { return b; })) return false;
    PLAN kept;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (keep[k]) kept.push_back(plan[k]);
    }
    plan = std::move(kept);
    return true;
}

// Each product with the times it serves beyond its first: as a part of a join, or as a target.
std::vector<std::pair<std::string, std::uint64_t>> reusedOfPlan(const std::vector<std::string>& targets,
                                                                const PLAN& plan) {
    std::unordered_map<std::string_view, std::uint64_t> uses;
    for (const std::string& t : targets) ++uses[t];
    for (const JOIN& j : plan) {
        const std::string_view t(targets[j.target]);
        ++uses[t.substr(j.start, j.split - j.start)];
        ++uses[t.substr(j.split, j.end - j.split)];
    }
    std::vector<std::pair<std::string, std::uint64_t>> reused;
    for (const JOIN& j : plan) {
        const std::string_view p = std::string_view(targets[j.target]).substr(j.start, j.end - j.start);
        const std::uint64_t n = uses[p];
        if (n >= 2) reused.emplace_back(std::string(p), n - 1);
    }
    return reused;
}

}  // namespace

INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx) {
    const LAYOUT layout(targets);
    INDEX_RESULT result;
    result.upper = layout.text.size() - layout.target.size();
    std::vector<std::string> strings = targets;
    result.lower = lowerBound(RNA(strings));

    PARSE parse;
    bool stopped = false;
    try {
        parse = greedyParse(layout, ctx);
    } catch (const RunStopped&) {
        parse = byteParse(layout);
        stopped = true;
    }
    if (!stopped) {
        const SAT_OUTCOME sat = solveIndex(layout, parse, result.lower, ctx);
        if (sat.tried) result.engine = ENGINE::SAT;
        if (sat.solverProved) result.proof = PROOF::SOLVER;
        result.lower = std::max(result.lower, sat.lower);
        parse = sat.best;
    }
    result.plan = planOfParse(layout, parse);
    result.reused = reusedOfParse(layout, parse);
    if (buildEachOnce(targets, result.plan)) result.reused = reusedOfPlan(targets, result.plan);
    result.index = result.plan.size();
    result.lower = std::min(result.lower, result.index);
    result.optimal = result.lower == result.index;
    return result;
}

}  // namespace motifloom
