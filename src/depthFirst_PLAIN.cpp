/*
 * Searches depth first for the sequences of duplicate units that give the largest saving, starting
 * from the filter's list for the whole record. Three parallel stacks hold each pending node's
 * unit, identifier and cumulative saving, and always grow and shrink together. Two tables keyed by
 * identifier keep each pending node's unit and each expanded node's record, so a child's record is
 * rebuilt from its unit only when it is popped. Filter results are memoized by CASHING, whose
 * bytes are charged to the run's budget. A RunStopped ends the walk early and returns the best
 * paths found so far, flagged incomplete.
 */
#include "depthFirst_PLAIN.h"

#include <algorithm>
#include <stack>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "depthFirst_CASHING.h"
#include "depthFirst_IDSTACK.h"
#include "filter_DIRECT.h"

namespace motifloom {

namespace {

const char* const kRootKey = "initial_level";

std::string childId(const std::string& parent, std::size_t index) {
    // Identifiers are parsed back with std::stoi into int, so an index past the int range could
    // not be read again.
    if (index > 2147483647U) throw std::length_error("depthFirstSearch: too many duplicates at one level");
    return parent + std::to_string(index) + ",";
}

std::string ancestorId(const std::vector<int>& levels, std::uint64_t depth) {
    std::string id;
    for (std::uint64_t k = 0; k < depth; ++k) id += std::to_string(levels[k]) + ",";
    return id;
}

}  // namespace

SearchResult plainSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                         std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx) {
    std::vector<std::vector<FILTERED_UNIT>> bestPaths;
    std::uint64_t bestSave = 0;
    std::uint64_t cacheHeld = 0;  // what the result cache holds against the run's budget
    try {
        IDSTACK current;
        const std::vector<FILTERED_UNIT> rootList = filterFn(record, ctx);
        if (rootList.empty()) return {};

        std::stack<FILTERED_UNIT> pendingUnits;
        std::stack<std::string> pendingIds;
        std::stack<std::uint64_t> pendingSaves;
        std::unordered_map<std::string, RNA> dupLookupTabRNA;
        std::unordered_map<std::string, FILTERED_UNIT> dupLookupTabUnit;
        dupLookupTabRNA.emplace(kRootKey, record);

        auto pushChildren = [&](const std::vector<FILTERED_UNIT>& units, const std::string& parentId,
                                std::uint64_t parentSave) {
            // Pushing in reverse puts unit 0 on top, so for units a, b, c the pops are a, b, c and
            // children are visited in list order.
            for (std::size_t n = units.size(); n-- > 0;) {
                const FILTERED_UNIT& unit = units[n];
                std::string id = childId(parentId, n);
                pendingUnits.push(unit);
                // Savings add up along the path: a parent at 5 with a unit spanning 10 to 14 gives
                // its child 9.
                pendingSaves.push(parentSave + (unit.dupEnd - unit.dupStart));
                dupLookupTabUnit[id] = unit;
                pendingIds.push(std::move(id));
            }
        };
        pushChildren(rootList, "", 0);

        CASHING cache(capacity, batch, shortLen);
        std::vector<FILTERED_UNIT> curPath;

        // The cache gives way first, short texts first, down to an eighth of the budget free;
        // then the filter's buffers; then the run ends with what it has found.
        auto fitBudget = [&] {
            auto account = [&] {
                if (cache.bytes > cacheHeld) ctx.hold(cache.bytes - cacheHeld);
                if (cache.bytes < cacheHeld) ctx.release(cacheHeld - cache.bytes);
                cacheHeld = cache.bytes;
            };
            account();
            if (!ctx.overBudget()) return;
            // With a budget of 800 and 900 held, the cache must give up 200 to leave 700, an
            // eighth of the budget free; a cache of 300 shrinks to 100, and one smaller than the
            // excess is emptied.
            const std::uint64_t excess = ctx.held() - (ctx.memoryBudget - ctx.memoryBudget / 8);
            cache.shrinkTo(cache.bytes > excess ? cache.bytes - excess : 0);
            account();
            if (ctx.overBudget()) dropFilterScratch(ctx);
            if (ctx.overBudget()) ctx.stopForMemory();
        };

        // A node that is not expanded, as an end state or as one that cannot reach the best
        // saving, gives up its own unit and those of the ancestors that nothing pending needs.
        auto trim = [&] {
            dupLookupTabUnit.erase(current.idStr);
            if (pendingIds.empty()) return;
            // Ancestors from the depth of the next pending identifier down to the current node
            // have no pending descendants left, since the stacks are depth first.
            const std::uint64_t next = idSK_size(pendingIds.top());
            for (std::uint64_t m = next; m < current.depth; ++m) {
                const std::string ancestor = ancestorId(current.levels, m);
                dupLookupTabUnit.erase(ancestor);
                dupLookupTabRNA.erase(ancestor);
            }
        };

        while (!pendingIds.empty()) {
            ctx.tick(1 + record.seq.size() / 8);
            ++ctx.stats.nodes;
            current.renew(pendingIds.top());
            // The tops are read before the pops, as the stacks stay aligned by position.
            const RNA child = renewRNA(pendingUnits.top(), dupLookupTabRNA.at(dupLookupTabRNA_key(current)));
            pendingIds.pop();
            pendingUnits.pop();
            const std::uint64_t save = pendingSaves.top();
            pendingSaves.pop();

            std::vector<FILTERED_UNIT> childList = cache.find(child);
            if (cache.missed) {
                ++ctx.stats.cacheMisses;
                childList = filterFn(child, ctx);
                cache.add(child, childList);
                fitBudget();
            } else {
                ++ctx.stats.cacheHits;
            }

            if (!childList.empty()) {
                // Only expanded nodes keep their record, which their children need when they are
                // popped.
                dupLookupTabRNA.emplace(current.idStr, child);
                pushChildren(childList, current.idStr, save);
                continue;
            }

            ++ctx.stats.endStates;
            curPath.clear();
            // Each prefix of the identifier names one ancestor, so the path holds the unit chosen
            // at every depth.
            for (std::uint64_t i = 0; i < current.depth; ++i) {
                curPath.push_back(dupLookupTabUnit.at(current.from_0toi(static_cast<int>(i))));
            }
            trim();

            if (save > bestSave) {
                bestPaths.assign(1, curPath);
                bestSave = save;
            } else if (save == bestSave) {
                const bool known = std::any_of(bestPaths.begin(), bestPaths.end(),
                                               [&](const auto& kept) { return isPathEquiv(curPath, kept); });
                if (!known) bestPaths.push_back(curPath);
            }
        }
    } catch (const RunStopped&) {
        // The cache's bytes are released on both exits, so the run's held total comes back to what
        // it was before this call.
        ctx.release(cacheHeld);
        return {toPaths(record, bestPaths), false};
    }
    ctx.release(cacheHeld);
    return {toPaths(record, bestPaths), true};
}

}  // namespace motifloom
