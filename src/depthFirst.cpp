#include "depthFirst.h"

#include <algorithm>
#include <stack>
#include <stdexcept>
#include <unordered_map>

#include "depthFirst_CASHING.h"

namespace motifloom {

RNA renewRNA(const FILTERED_UNIT& unit, const RNA& rna) {
    const std::uint64_t n = rna.seq.size();
    if (rna.startOf.size() != n || rna.endOf.size() != n) {
        throw std::invalid_argument("renewRNA: inconsistent record");
    }
    if (unit.dupStart > unit.dupEnd || unit.dupEnd >= n) {
        throw std::invalid_argument("renewRNA: occurrence outside the record");
    }
    std::vector<std::uint64_t> startOf = rna.startOf;
    std::vector<std::uint64_t> endOf = rna.endOf;
    for (std::uint64_t p : unit.cuts) {
        if (p >= n) throw std::invalid_argument("renewRNA: cut outside the record");
        cutAt(startOf, endOf, p);
    }
    if (startOf[unit.dupStart] != unit.dupStart || endOf[unit.dupStart] != unit.dupEnd) {
        throw std::invalid_argument("renewRNA: occurrence is not one segment after the cuts");
    }
    std::vector<std::string> pieces;
    auto keep = [&](std::uint64_t q) {
        if (startOf[q] != endOf[q]) pieces.push_back(rna.seq.substr(startOf[q], endOf[q] - startOf[q] + 1));
        return endOf[q] + 1;
    };
    for (std::uint64_t q = 0; q < unit.dupStart;) q = keep(q);
    for (std::uint64_t q = unit.dupEnd + 1; q < n;) q = keep(q);
    return RNA(pieces);
}

bool isPathEquiv(const std::vector<FILTERED_UNIT>& a, const std::vector<FILTERED_UNIT>& b) {
    if (a.size() != b.size()) return false;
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

std::uint64_t lowerBound(const RNA& rna) {
    std::vector<bool> pairSeen(1U << 16, false);
    std::uint64_t pairs = 0;
    std::uint64_t chain = 0;
    for (std::uint64_t s : rna.starts) {
        const std::uint64_t e = rna.endOf[s];
        for (std::uint64_t q = s; q < e; ++q) {
            const auto pair = static_cast<std::size_t>(static_cast<unsigned char>(rna.seq[q])) << 8 |
                              static_cast<unsigned char>(rna.seq[q + 1]);
            if (!pairSeen[pair]) {
                pairSeen[pair] = true;
                ++pairs;
            }
        }
        std::uint64_t joins = 0;
        while ((std::uint64_t{1} << joins) < e - s + 1) ++joins;
        chain = std::max(chain, joins);
    }
    return std::max(pairs, chain);
}

std::string dupLookupTabRNA_key(const IDSTACK& s) {
    const std::size_t m = s.levels.size();
    if (m == 1) return "initial_level";
    if (m == 0) return s.idStr;
    std::size_t commas = 0;
    for (std::size_t k = 0; k < s.idStr.size(); ++k) {
        if (s.idStr[k] == ',' && ++commas == m - 1) return s.idStr.substr(0, k + 1);
    }
    return s.idStr;
}

std::uint64_t idSK_size(const std::string& id) {
    return static_cast<std::uint64_t>(std::count(id.begin(), id.end(), ','));
}

namespace {

const char* const kRootKey = "initial_level";

std::string childId(const std::string& parent, std::size_t index) {
    if (index > 2147483647U) throw std::length_error("depthFirstSearch: too many duplicates at one level");
    return parent + std::to_string(index) + ",";
}

std::string ancestorId(const std::vector<int>& levels, std::uint64_t depth) {
    std::string id;
    for (std::uint64_t k = 0; k < depth; ++k) id += std::to_string(levels[k]) + ",";
    return id;
}

std::vector<ONE_PATH> toPaths(const RNA& record, const std::vector<std::vector<FILTERED_UNIT>>& bestPaths) {
    std::vector<ONE_PATH> result;
    for (const auto& path : bestPaths) {
        ONE_PATH one;
        std::uint64_t saving = 0;
        for (const FILTERED_UNIT& unit : path) {
            saving += unit.dupStr.size() - 1;
            const auto known = std::find(one.dupStrs.begin(), one.dupStrs.end(), unit.dupStr);
            if (known != one.dupStrs.end()) {
                ++one.dupCounts[static_cast<std::size_t>(known - one.dupStrs.begin())];
            } else {
                one.dupStrs.push_back(unit.dupStr);
                one.dupCounts.push_back(1);
            }
        }
        one.assemblyIndex = upperBound(record) - saving;
        result.push_back(std::move(one));
    }
    return result;
}

}  // namespace

std::vector<ONE_PATH> depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                                       std::uint64_t shortLen) {
    RunContext ctx;
    return depthFirstSearch(record, capacity, batch, shortLen, ctx).paths;
}

SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, RunContext& ctx) {
    const FilterFn plain = [](const RNA& rna, RunContext& c) { return filter(rna, c); };
    return depthFirstSearch(record, capacity, batch, shortLen, plain, ctx);
}

SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx) {
    std::vector<std::vector<FILTERED_UNIT>> bestPaths;
    std::uint64_t bestSave = 0;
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
            for (std::size_t n = units.size(); n-- > 0;) {
                const FILTERED_UNIT& unit = units[n];
                std::string id = childId(parentId, n);
                pendingUnits.push(unit);
                pendingSaves.push(parentSave + (unit.dupEnd - unit.dupStart));
                dupLookupTabUnit[id] = unit;
                pendingIds.push(std::move(id));
            }
        };
        pushChildren(rootList, "", 0);

        CASHING cache(capacity, batch, shortLen);
        std::vector<FILTERED_UNIT> curPath;

        while (!pendingIds.empty()) {
            ctx.tick();
            ++ctx.stats.nodes;
            current.renew(pendingIds.top());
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
            } else {
                ++ctx.stats.cacheHits;
            }

            if (!childList.empty()) {
                dupLookupTabRNA.emplace(current.idStr, child);
                pushChildren(childList, current.idStr, save);
                continue;
            }

            ++ctx.stats.endStates;
            curPath.clear();
            for (std::uint64_t i = 0; i < current.depth; ++i) {
                curPath.push_back(dupLookupTabUnit.at(current.from_0toi(static_cast<int>(i))));
            }
            dupLookupTabUnit.erase(current.idStr);
            if (!pendingIds.empty()) {
                const std::uint64_t next = idSK_size(pendingIds.top());
                for (std::uint64_t m = next; m < current.depth; ++m) {
                    const std::string ancestor = ancestorId(current.levels, m);
                    dupLookupTabUnit.erase(ancestor);
                    dupLookupTabRNA.erase(ancestor);
                }
            }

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
        return {toPaths(record, bestPaths), false};
    }
    return {toPaths(record, bestPaths), true};
}

}  // namespace motifloom
