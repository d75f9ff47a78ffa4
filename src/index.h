#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "run_PLAN.h"

namespace motifloom {

// How the index was reached (LOCAL: the pathway search alone) and how its lower bound was proven: TRIVIAL is
// the records' bound from counts alone (distinct adjacent pairs, the doubling of lengths, distinct targets),
// all a run stopped before its first answer may have; LOWER_BOUND the copy bound (or the records' bound in
// full), SOLVER the solver's cores.
enum class ENGINE { GREEDY, SAT, LOCAL };
enum class PROOF { TRIVIAL, LOWER_BOUND, SOLVER };

// What the engine went through, for its caller to show.
struct INDEX_STATS {
    std::uint64_t peakBytes = 0;    // the most its own structures held at once
    std::uint64_t solverCalls = 0;  // calls to the solvers, both sides'
    std::uint64_t searchMoves = 0;  // the pathway search's
    // Seconds until the first answer (a greedy pathway, its plan and the copy bound), which no
    // deadline cuts short; negative when a signal or the budget stopped the run before it.
    double firstSeconds = -1;
};

// One best pathway of the index-first engine, or the best found when it was stopped.
struct INDEX_RESULT {
    std::uint64_t index = 0;  // joins of `plan`; `upper` when there is none
    std::uint64_t lower = 0;  // proven: no pathway takes fewer joins
    std::uint64_t upper = 0;  // joins without any reuse
    bool optimal = false;     // index == lower
    PLAN plan;
    std::vector<std::pair<std::string, std::uint64_t>> reused;  // texts reused, times, first use first
    ENGINE engine = ENGINE::GREEDY;
    PROOF proof = PROOF::LOWER_BOUND;
    StopReason stopped = StopReason::none;  // why a run short of the optimum ended early
    // False when the run was stopped (Ctrl-C, or memory) before it had any pathway's plan: then
    // `plan` and `reused` are empty and `index` is the joins without reuse, which any pathway
    // reaches.
    bool planned = false;
    INDEX_STATS stats;
    std::uint64_t work = 0;  // the work the run spent, in RunContext's units
};

// The assembly index of `targets` and one pathway that reaches it. First, whatever the deadline, a
// greedy pathway, its plan and the copy bound; then, until the deadline (less the time a plan
// takes), better bounds and pathways: the other readings of the copy bound, the other pairings,
// and the solver between them when its model fits in memory; last, the plan of the best pathway.
// When `ctx` asks to stop (or its memory budget would be passed), returns the best planned pathway
// and the best bound proven so far; a signal (interruptRequested) or the budget may stop the
// first answer too, and then the plan of the pathway found last, before it, stands, or none.
INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx);

}  // namespace motifloom
