#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "run_PLAN.h"

namespace motifloom {

// How the index was reached (the pathway search alone: LOCAL) and how its lower bound was proven.
enum class ENGINE { GREEDY, SAT, LOCAL };
enum class PROOF { LOWER_BOUND, SOLVER };

// One best pathway of the index-first engine, or the best found when it was stopped.
struct INDEX_RESULT {
    std::uint64_t index = 0;  // joins of `plan`
    std::uint64_t lower = 0;  // proven: no pathway takes fewer joins
    std::uint64_t upper = 0;  // joins without any reuse
    bool optimal = false;     // index == lower
    PLAN plan;
    std::vector<std::pair<std::string, std::uint64_t>> reused;  // texts reused, times, first use first
    ENGINE engine = ENGINE::GREEDY;
    PROOF proof = PROOF::LOWER_BOUND;
    StopReason stopped = StopReason::none;  // why a run short of the optimum ended early
    std::uint64_t searchMoves = 0;          // the pathway search's moves, when it ran alone
    std::uint64_t work = 0;                 // the work the run spent, in RunContext's units
};

// The assembly index of `targets` and one pathway that reaches it: a quick greedy pathway and
// the cheap lower bound first, then the solver between them when the model fits in memory.
// When `ctx` asks to stop, returns the best pathway and the best bound proven so far; a stop
// during the greedy leaves the pathway without reuse.
INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx);

// How long the engine may search when the caller must have its answer within `timeout` seconds:
// after a stop, turning the best pathway into a plan, each product built once, still takes
// up to about 1 µs a character, and handing it to Python a little more (its joins become Python
// objects only when read). A timeout shorter than that cannot be met on the longest inputs.
double searchSeconds(double timeout, const std::vector<std::string>& targets);

}  // namespace motifloom
