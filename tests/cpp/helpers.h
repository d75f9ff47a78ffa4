#pragma once

// The helpers every C++ test shares: records and units, the search on hand-made trees and its
// tunings, plans and their replay, and the brute-force oracle.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "RNA.h"
#include "depthFirst.h"
#include "filter.h"
#include "index_MODEL.h"
#include "main_DRIVER.h"
#include "oracle.h"
#include "run_PLAN.h"

namespace motifloom {

// Found by argument-dependent lookup from inside the standard algorithms and GoogleTest.
inline bool operator==(const JOIN& a, const JOIN& b) {
    return a.target == b.target && a.start == b.start && a.split == b.split && a.end == b.end;
}

inline std::ostream& operator<<(std::ostream& os, const JOIN& j) {
    return os << "{" << j.target << ", " << j.start << ", " << j.split << ", " << j.end << "}";
}

}  // namespace motifloom

namespace motifloom::testing {

inline RNA recordOf(std::vector<std::string> strings) { return RNA(strings); }

// Random targets over the first `letters` bytes of "abcd".
inline std::vector<std::string> randomTargets(std::mt19937& gen, int count, int maxLen, int letters) {
    std::vector<std::string> targets(count);
    for (auto& t : targets) {
        t.resize(gen() % (maxLen + 1));
        for (auto& c : t) c = static_cast<char>('a' + gen() % letters);
    }
    return targets;
}

// The texts of the segments described by a pair of bound tables, in text order.
inline std::vector<std::string> segmentTexts(const std::string& seq,
                                             const std::vector<std::uint64_t>& endOf) {
    std::vector<std::string> texts;
    for (std::uint64_t q = 0; q < seq.size(); q = endOf[q] + 1)
        texts.push_back(seq.substr(q, endOf[q] - q + 1));
    return texts;
}

// A unit fits its record when its text is the occurrence, its cuts are distinct candidates,
// and after the cuts the occurrence is one segment with an equal partner.
inline ::testing::AssertionResult unitFits(const RNA& rna, const FILTERED_UNIT& unit) {
    if (unit.dupEnd < unit.dupStart || unit.dupEnd >= rna.seq.size() || unit.dupStr.size() < 2 ||
        rna.seq.substr(unit.dupStart, unit.dupEnd - unit.dupStart + 1) != unit.dupStr) {
        return ::testing::AssertionFailure() << "text is not the occurrence: " << unit.dupStr;
    }
    std::vector<std::uint64_t> startOf = rna.startOf;
    std::vector<std::uint64_t> endOf = rna.endOf;
    for (std::size_t k = 0; k < unit.cuts.size(); ++k) {
        const std::uint64_t p = unit.cuts[k];
        if (p >= rna.seq.size() || rna.endOf[p] - rna.startOf[p] < 2 || p == rna.endOf[p]) {
            return ::testing::AssertionFailure() << "cut " << p << " is not a candidate";
        }
        for (std::size_t j = 0; j < k; ++j) {
            if (unit.cuts[j] == p) return ::testing::AssertionFailure() << "cut " << p << " repeated";
        }
        cutAt(startOf, endOf, p);
    }
    if (startOf[unit.dupStart] != unit.dupStart || endOf[unit.dupStart] != unit.dupEnd) {
        return ::testing::AssertionFailure() << "occurrence is not one segment";
    }
    for (std::uint64_t q = 0; q < rna.seq.size(); q = endOf[q] + 1) {
        if (q != unit.dupStart && rna.seq.substr(q, endOf[q] - q + 1) == unit.dupStr) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "no other segment equals " << unit.dupStr;
}

// ---- the search: the reference index, hand-made trees of states, the ways it can be tuned ----

// The index the exhaustive search finds for `targets`: the reference every other way must meet.
inline std::uint64_t searchedIndex(const std::vector<std::string>& targets, std::uint64_t seed) {
    std::vector<std::string> sorted = targets;
    const RNA record(sorted);
    RunContext ctx;
    ctx.seeds.runSeed = seed;
    const SearchResult found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
    return found.paths.empty() ? upperBound(record) : found.paths[0].assemblyIndex;
}

// A state, named by its segments ("aa|bb"), maps to the segments its filter offers to take out.
using Tree = std::map<std::string, std::vector<std::string>>;

inline std::string nameOf(const RNA& rna) {
    std::string name;
    for (const auto& t : testing::segmentTexts(rna.seq, rna.endOf)) name += (name.empty() ? "" : "|") + t;
    return name;
}

struct TreeRun {
    SearchResult result;
    std::map<std::string, int> calls;
    RunStats stats;
};

inline Tuning allOff() { return {FilterWay::reference, SearchWay::plain, {false, false}}; }

// Every way of filtering and searching, with every option of the reusing search; the reference
// ways first.
inline std::vector<Tuning> allTunings() {
    std::vector<Tuning> out;
    for (FilterWay filterWay : {FilterWay::reference, FilterWay::direct}) {
        out.push_back({filterWay, SearchWay::plain, {false, false}});
        for (int bits = 0; bits < 4; ++bits)
            out.push_back({filterWay, SearchWay::reusing, {(bits & 1) != 0, (bits & 2) != 0}});
    }
    return out;
}

inline std::string describe(const Tuning& t) {
    return std::string(t.filterWay == FilterWay::direct ? "direct" : "reference") + " filter, " +
           (t.searchWay == SearchWay::plain ? "plain" : "reusing") + " search, bound " +
           std::to_string(t.reusing.bound) + ", longestFirst " + std::to_string(t.reusing.longestFirst);
}

inline TreeRun searchTree(const std::vector<std::string>& root, const Tree& tree,
                          const Tuning& tuning = allOff()) {
    TreeRun run;
    const FilterFn fn = [&](const RNA& rna, RunContext&) {
        const std::string name = nameOf(rna);
        ++run.calls[name];
        std::vector<FILTERED_UNIT> units;
        const auto it = tree.find(name);
        if (it == tree.end()) return units;
        for (const std::string& text : it->second) {
            for (std::uint64_t q = 0; q < rna.seq.size(); q = rna.endOf[q] + 1) {
                if (rna.seq.substr(q, rna.endOf[q] - q + 1) == text) {
                    units.push_back({text, {}, q, rna.endOf[q]});
                    break;
                }
            }
        }
        return units;
    };
    RunContext ctx;
    ctx.tuning = tuning;
    const RNA record = recordOf(root);
    run.result = depthFirstSearch(record, 100, 10, 15, fn, ctx);
    run.stats = ctx.stats;
    return run;
}

struct PathView {
    std::vector<std::string> texts;
    std::vector<std::uint64_t> counts;
    std::uint64_t index;
    bool operator==(const PathView& o) const {
        return texts == o.texts && counts == o.counts && index == o.index;
    }
};

inline std::ostream& operator<<(std::ostream& os, const PathView& p) {
    os << p.index << ":";
    for (std::size_t i = 0; i < p.texts.size(); ++i) os << " " << p.counts[i] << "*" << p.texts[i];
    return os;
}

inline std::vector<PathView> viewOf(const std::vector<ONE_PATH>& paths) {
    std::vector<PathView> out;
    for (const auto& p : paths) out.push_back({p.dupStrs, p.dupCounts, p.assemblyIndex});
    return out;
}

// ---- the solver's model ----

// The solver's model of `layout`, encoded; its crossing sources said up front, or left for the
// models to show.
inline SAT_MODEL encodedModel(const LAYOUT& layout, bool crossingsUpFront) {
    RunContext ctx;
    SAT_MODEL model;
    EXPECT_TRUE(shapeModel(layout, 1000000, ctx, model));
    encodeModel(model, ctx);
    if (crossingsUpFront) forbidCrossingsUpFront(model, 1000000, ctx);
    return model;
}

// ---- plans ----

// The library's replay, as a gtest assertion: every part built before use, every product built
// once, every target built.
inline ::testing::AssertionResult replays(const std::vector<std::string>& targets, const PLAN& plan) {
    const std::string why = checkPlan(targets, plan, plan.size());
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

}  // namespace motifloom::testing
