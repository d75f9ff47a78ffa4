#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "filter_ORDER.h"

namespace motifloom {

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

// How the filter finds its list: by walking every cut scheme (the reference), or from pairs of
// equal substrings without a walk.
enum class FilterWay { reference, direct };

// How the search goes through the states: node by node (the reference), or reusing what a fully
// searched state contributes below it.
enum class SearchWay { plain, reusing };

// Options of the reusing search.
struct ReusingOptions {
    bool bound = true;         // skip states that cannot reach the best saving found so far
    bool longestFirst = true;  // visit longer duplicates first
};

// The ways a run takes, so that each speed-up can be measured and tested against the reference
// it must equal. Every choice reports the same lines for a seeded run.
struct Tuning {
    FilterWay filterWay = FilterWay::direct;
    SearchWay searchWay = SearchWay::reusing;
    ReusingOptions reusing;  // read by the reusing search only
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

}  // namespace motifloom
