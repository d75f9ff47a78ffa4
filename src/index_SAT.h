#pragma once

#include <cstdint>
#include <string>

#include "index_PARSE.h"
#include "main_RUN.h"

namespace motifloom {

// Past this many literals in the model the solver is not tried: memory, not time, is the limit.
inline constexpr std::uint64_t kSatMaxLiterals = 20000000;

// What the solver went through, for benchmarks.
struct SAT_STATS {
    std::uint64_t variables = 0;
    std::uint64_t literals = 0;      // in the clauses given up front, zeros included
    std::uint64_t cutVariables = 0;  // boundaries whose cut is open
    std::uint64_t solves = 0;        // calls to the solvers
    std::uint64_t windows = 0;       // of them, the descent's on a window of the text
    std::uint64_t crossRounds = 0;   // models rejected for crossing sources
    std::uint64_t models = 0;        // parses taken as the new best
    std::uint64_t cores = 0;         // each raised the lower bound by one
    double buildSeconds = 0;         // finding the texts, building the model, loading the solvers
    double modelSeconds = 0;         // in calls that found a model
    double proofSeconds = 0;         // in calls that found none, or ran out of conflicts
};

struct SAT_OUTCOME {
    PARSE best;                 // the best parse known: the solver's, or the one it started from
    std::uint64_t lower = 0;    // proven lower bound on the joins
    bool optimal = false;       // best takes exactly `lower` joins
    bool solverProved = false;  // the solver showed that no parse takes fewer joins than `best`
    bool tried = false;         // false when the model was too large to build
    SAT_STATS stats;
};

// The exact index as a satisfiability problem: a boolean cut per boundary inside a target, a
// reuse variable per occurrence whose text occurs earlier without overlap (it must sit between
// cuts with no cut inside it, and some earlier occurrence must be a source), a source variable
// per occurrence that may be reused (cuts at both ends), and every boundary without a cut
// inside a reuse. Sources must not cross; that is added lazily, for the pairs a model shows.
// The count of cuts, the joins, is bounded by a totalizer and lowered one model at a time from
// `start` down to `lower`, while a second solver raises `lower` from the solver's cores; with
// `threads` of 2 or more they run at once. Stops early, with what it has, when `ctx` asks; RunStopped does
// not escape, other exceptions from the stop poll do.
SAT_OUTCOME solveIndex(const LAYOUT& layout, const PARSE& start, std::uint64_t lower, RunContext& ctx,
                       std::uint64_t maxLiterals = kSatMaxLiterals, int threads = 2);

}  // namespace motifloom
