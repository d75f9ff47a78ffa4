/*
 * Helpers for driving depthFirstSearch in tests. searchedIndex gives the index the search finds
 * for real targets. searchTree swaps the real filter for one that looks each state's name up in a
 * Tree, so a test decides exactly which segments each state offers; TreeRun collects the result,
 * per-state call counts and the run's stats. allTunings lists Tuning values so one run can be
 * repeated under each, and describe names a tuning in failure messages. PathView reduces found
 * pathways to values gtest can compare and print.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "depthFirst.h"
#include "helpers.h"
#include "main_DRIVER.h"

// The search run on hand-made trees of states, and the ways it can be tuned.
namespace motifloom::testing {

// The index the exhaustive search finds for `targets`: the reference every other way must meet.
inline std::uint64_t searchedIndex(const std::vector<std::string>& targets, std::uint64_t seed) {
    // The copy is needed because building an RNA sorts the vector it is given in place, and
    // `targets` is const.
    std::vector<std::string> sorted = targets;
    const RNA record(sorted);
    RunContext ctx;
    ctx.seeds.runSeed = seed;
    const SearchResult found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
    // No pathways means the search found no reuse, so the index falls back to the upper bound, the
    // cost of building every segment without reuse.
    return found.paths.empty() ? upperBound(record) : found.paths[0].assemblyIndex;
}

// A state, named by its segments ("aa|bb"), maps to the segments its filter offers to take out.
using Tree = std::map<std::string, std::vector<std::string>>;

// Joins the record's segment texts with '|'; segments "aa" and "bbb" give "aa|bbb", the form the
// Tree's keys use.
inline std::string nameOf(const RNA& rna) {
    std::string name;
    for (const auto& t : testing::segmentTexts(rna.seq, rna.endOf)) name += (name.empty() ? "" : "|") + t;
    return name;
}

// `calls` counts the filter calls for each state name, so a test can see which states were visited
// and how often.
struct TreeRun {
    SearchResult result;
    std::map<std::string, int> calls;
    RunStats stats;
};

inline Tuning allOff() { return {FilterWay::reference, SearchWay::plain, {false, false}}; }

// Every way of filtering and searching, with every option of the reusing search; the reference
// ways first.
inline std::vector<Tuning> allTunings() {
    // Two filter ways, each with one plain entry and four reusing entries, give ten tunings; the
    // first is the same as allOff().
    std::vector<Tuning> out;
    for (FilterWay filterWay : {FilterWay::reference, FilterWay::direct}) {
        out.push_back({filterWay, SearchWay::plain, {false, false}});
        // The two low bits of `bits` set the two reusing flags, so all four combinations appear.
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
    // A state missing from the tree gets no units and so ends its branch. For each listed text,
    // the first whole segment equal to it is offered as a unit with no cuts, spanning that
    // segment's start and end. A text matching no whole segment is skipped silently.
    const FilterFn fn = [&](const RNA& rna, RunContext&) {
        const std::string name = nameOf(rna);
        ++run.calls[name];
        std::vector<FILTERED_UNIT> units;
        const auto it = tree.find(name);
        if (it == tree.end()) return units;
        for (const std::string& text : it->second) {
            // `q` steps from segment start to segment start, since endOf[q] + 1 is the first byte
            // of the next segment.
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

// One pathway's reused texts, how often each is used, and its assembly index.
struct PathView {
    std::vector<std::string> texts;
    std::vector<std::uint64_t> counts;
    std::uint64_t index;
    bool operator==(const PathView& o) const {
        return texts == o.texts && counts == o.counts && index == o.index;
    }
};

// Prints, for example, "1: 1*bbb" for index 1 with "bbb" used once.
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

}  // namespace motifloom::testing
