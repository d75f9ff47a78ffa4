/*
 * Maps a plan's segment numbers back onto its targets, and checks a plan by replaying it. The
 * replay tracks built products by text, so each join's parts must be single characters or products
 * already built, in any target; each product may be built only once; every target of two or more
 * bytes must end up built; and the join count must equal the index. checkPlan returns the first
 * fault it meets as a message, or an empty string.
 */
#include "run_PLAN.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace motifloom {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

PLAN onTargets(PLAN plan, const std::vector<std::string>& targets) {
    // The record's segments are the targets of two or more bytes in sorted order; equal targets
    // are interchangeable, so a stable order picks one of them for each segment.
    std::vector<std::uint64_t> owner;
    // Example: targets {"ab","x","aa"} give owner {0,2}, sorted by text to {2,0}, so a join on
    // segment 0 moves to target 2; owner.at throws std::out_of_range for a segment number past the
    // end.
    for (std::uint64_t k = 0; k < targets.size(); ++k) {
        if (targets[k].size() >= 2) owner.push_back(k);
    }
    std::stable_sort(owner.begin(), owner.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return targets[a] < targets[b]; });
    for (JOIN& join : plan) join.target = owner.at(join.target);
    return plan;
}

std::string checkPlan(const std::vector<std::string>& targets, const PLAN& plan, std::uint64_t index) {
    // The views point into `targets` and the plan's own texts, which outlive the set.
    std::unordered_set<std::string_view> built;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const JOIN& j = plan[k];
        const std::string step = "join " + std::to_string(k + 1);
        if (j.target >= targets.size())
            return step + " names target " + std::to_string(j.target) + " of none";
        const std::string_view target = targets[j.target];
        if (!(j.start < j.split && j.split < j.end && j.end <= target.size())) {
            return step + ": its parts are not the two sides of a piece of " + quoted(target);
        }
        const std::string_view left = target.substr(j.start, j.split - j.start);
        const std::string_view right = target.substr(j.split, j.end - j.split);
        const std::string_view product = target.substr(j.start, j.end - j.start);
        for (std::string_view part : {left, right}) {
            // A one-character part needs no join; a longer part counts as built when an earlier
            // join made an equal text anywhere.
            if (part.size() >= 2 && built.count(part) == 0) {
                return step + " uses " + quoted(part) + " before it is built";
            }
        }
        // insert reports false for a text already in the set, which catches a product built twice.
        if (!built.insert(product).second) return step + " builds " + quoted(product) + " a second time";
    }
    for (const std::string& target : targets) {
        if (target.size() >= 2 && built.count(target) == 0) return quoted(target) + " is never built";
    }
    // Checked last, so a missing or misordered join is reported before a mere count mismatch.
    if (plan.size() != index) {
        return std::to_string(plan.size()) + " joins for an assembly index of " + std::to_string(index);
    }
    return {};
}

}  // namespace motifloom
