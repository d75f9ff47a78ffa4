#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RNA.h"
#include "filter_SCHEME.h"

namespace motifloom {

// One candidate reuse of a repeated substring of one record: the occurrence taken out
// (dupStart..dupEnd, inclusive) and the cuts that make it a segment of its own.
struct FILTERED_UNIT {
    std::string dupStr;
    std::vector<std::uint64_t> cuts;
    std::uint64_t dupStart = 0;
    std::uint64_t dupEnd = 0;
};

// Counters of one run, for benchmarks and tests.
struct RunStats {
    std::uint64_t nodes = 0;        // search nodes taken up
    std::uint64_t endStates = 0;    // nodes without duplicates
    std::uint64_t filterCalls = 0;  // filter runs, the root's included
    std::uint64_t schemes = 0;      // cut schemes visited by all filter walks
    std::uint64_t pairs = 0;        // pairs of equal substrings looked at instead of walking
    // States answered without a filter call (by the result cache, or by what the reusing search
    // remembers), and states filtered below the root.
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
};

// Switches for the speed-ups, so that each can be measured against, and tested against, the
// plain walk and search. Every combination reports the same lines for a seeded run.
struct Tuning {
    bool directSaves = true;   // find the surviving saves from pairs of equal substrings, no walk
    bool tightWalk = true;     // walk over positions and text ids instead of copied pieces
    bool pruneWalk = true;     // skip walk branches that provably save no scheme (tight walk only)
    bool reuseStates = true;   // reuse what a fully searched state contributes below it
    bool bound = true;         // skip nodes that cannot reach the best saving found so far
    bool longestFirst = true;  // visit longer duplicates first (reusing search only)
};

struct FilterScratch;

// What a run takes from outside: its seeds, a way to be stopped, and its counters; also the
// buffers its filter calls reuse.
struct RunContext {
    SeedSource seeds;
    // Polled every few thousand steps. Returning true stops the run early; it may also throw
    // (an interrupted interpreter, say), which abandons the run with everything released.
    std::function<bool()> stopRequested;
    RunStats stats;
    Tuning tuning;
    std::shared_ptr<FilterScratch> scratch;

    // Counts one unit of work and polls now and then; throws RunStopped when asked to stop.
    void tick();

private:
    std::uint32_t ticks_ = 0;
};

// Thrown by RunContext::tick when stopRequested answers true; the search turns it into a
// partial result.
struct RunStopped {};

std::vector<FILTERED_UNIT> filter(const RNA& record);
std::vector<FILTERED_UNIT> filter(const RNA& record, RunContext& ctx);

}  // namespace motifloom
