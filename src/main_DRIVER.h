#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RNA.h"
#include "depthFirst.h"
#include "index.h"
#include "run.h"

namespace motifloom {

// Cache limits of every request: distinct joined texts held, entries evicted per pass once
// the cache has been full, and the length up to which a joined text counts as short.
inline constexpr std::uint64_t kCacheCapacity = 10000000;
inline constexpr std::uint64_t kCacheBatch = 10000;
inline constexpr std::uint64_t kCacheShortLen = 15;

// How a caller wants its run: what every run a binding makes shares (see runAsAsked).
struct REQUEST {
    std::optional<std::uint64_t> seed;
    std::optional<double> timeout;        // seconds, >= 0; none waits for the end
    std::optional<std::uint64_t> memory;  // the run's budget in bytes; kDefaultMemoryBudget if none
    // Units of effort, each about a second: a budget of the run's own work, so that with a seed
    // the same targets get the same answer on any machine. >= 0; none: no budget.
    std::optional<double> effort;
    // Called every few dozen milliseconds while the run goes on: answering true stops the run
    // as a timeout would, marked as interrupted; what it throws passes out.
    std::function<bool()> pollSignals;
    // Hand what the run is done with to the shared Releaser, and first wait for what earlier runs
    // handed it, so that the budget stays true of what the process holds.
    bool freeInBackground = false;
    int solverThreads = 2;  // the index engine's
    // Joins that some pathway is known to take: the exhaustive search then looks only for
    // pathways that reach it or do better.
    std::optional<std::uint64_t> knownIndex;
    // Told of the index engine's best joins and proven bound as they improve, from any thread.
    std::function<void(std::uint64_t joins, std::uint64_t lower)> improved;
    // For `answer`: how many best pathways to list, none for every one. More than one lists them
    // by the exhaustive search, from the index engine's index.
    std::optional<std::uint64_t> pathways = 1;
    // For `answer`: the index engine first; without it the exhaustive search alone, from scratch.
    bool indexFirst = true;
    // The index engine's pathway search may take the rest of the time where its solver cannot run;
    // `answer` turns it off when a listing follows.
    bool searchAlone = true;
};

// The exhaustive search's answer with the numbers around it.
struct ASSEMBLY {
    std::uint64_t upper = 0;      // joins without any reuse
    std::uint64_t lower = 0;      // the cheap lower bound on the index
    bool complete = false;        // the search ran to its end
    std::vector<ONE_PATH> paths;  // plans numbered by the targets as the caller gave them
    RunStats stats;
    StopReason stopped = StopReason::none;  // why an incomplete search ended
};

// What found an answer's index, and what proved its lower bound.
enum class FOUND_BY { search, sat, greedy, local };
enum class PROVEN_BY { search, solver, lowerBound, trivial };

// One problem's answer, whichever way it was found: what every binding converts.
struct ANSWER {
    std::uint64_t upper = 0;      // joins without any reuse
    std::uint64_t index = 0;      // joins of the best pathway found (`upper` when there is none)
    std::uint64_t lower = 0;      // proven: no pathway takes fewer joins; `index` when optimal
    bool optimal = false;         // index == lower, proven
    std::vector<ONE_PATH> paths;  // best pathways, plans numbered by the targets as given
    FOUND_BY foundBy = FOUND_BY::search;
    PROVEN_BY provenBy = PROVEN_BY::search;
    StopReason stopped = StopReason::none;  // why the index is not proven
    // Why the listing of best pathways ended before it had them all, proven index or not.
    StopReason listingStopped = StopReason::none;
    bool listed = false;  // the exhaustive search ran, and `stats` are its counters
    RunStats stats;
    bool engineRan = false;  // the index engine ran, and `engineStats` are its counters
    INDEX_STATS engineStats;
    double seconds = 0.0;  // from the request to the answer
};

// The report: one line per pathway, or one line with the upper bound when there is none.
std::vector<std::string> outputPathVec(const RNA& record, const std::vector<ONE_PATH>& paths);

// One request, from the caller's strings to the report's lines. Sorts `strings` in place.
std::vector<std::string> motifloom(std::vector<std::string>& strings);
std::vector<std::string> motifloom(std::vector<std::string>& strings, RunContext& ctx);
std::vector<std::string> motifloom(std::vector<std::string>& strings, const REQUEST& request);

// Every best pathway of `targets` by the exhaustive search. Throws std::invalid_argument for a
// negative or NaN timeout.
ASSEMBLY assemble(const std::vector<std::string>& targets, const REQUEST& request);

// One best pathway of `targets` by the index-first engine, handed over within `request.timeout`,
// or as soon as its first answer is, when that comes later. A run that ends short of the optimum
// without being stopped, or whose solver was left out for the memory its model would take, says
// StopReason::size: only the greedy pathway and the copy bound are given. Throws std::invalid_argument for a
// negative or NaN timeout, or fewer than one solver thread.
INDEX_RESULT assembleIndexFirst(const std::vector<std::string>& targets, const REQUEST& request);

// The answer to `request` on `targets`: the index engine's pathway, then, when more than one
// pathway is asked for, the exhaustive search's listing from its index in what is left of the
// timeout; or the exhaustive search alone without `request.indexFirst`. A proven index stays
// proven when the listing stops, which says so apart. Throws as the two runs do.
ANSWER answer(const std::vector<std::string>& targets, const REQUEST& request);

}  // namespace motifloom
