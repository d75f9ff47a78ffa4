#pragma once

#include <cstdint>
#include <vector>

#include "index_PARSE.h"

namespace motifloom {

// A better pathway, when it came and from where.
struct IMPROVEMENT {
    double seconds = 0;  // since the solver's run began
    std::uint64_t joins = 0;
    bool searched = false;  // the pathway search found it, not a solver's model
};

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
    std::uint64_t searchMoves = 0;   // the pathway search's
    std::uint64_t searchFinds = 0;   // its turns that ended with a better pathway than the board's
    std::vector<IMPROVEMENT> improvements;
};

struct SAT_OUTCOME {
    PARSE best;                 // the best parse known: the solver's, or the one it started from
    std::uint64_t lower = 0;    // proven lower bound on the joins
    bool optimal = false;       // best takes exactly `lower` joins
    bool solverProved = false;  // the solver showed that no parse takes fewer joins than `best`
    bool solverRaised = false;  // the solver's cores or calls raised `lower`
    bool tried = false;         // false when the model was too large to build
    bool budgetSpent = false;   // it ended on its budget of work
    std::uint64_t work = 0;     // the work its sides spent, in the run's units
    SAT_STATS stats;
};

}  // namespace motifloom
