#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "main_PLAN.h"
#include "main_RUN.h"

namespace motifloom {

// How the index was reached and how its lower bound was proven.
enum class ENGINE { GREEDY, SAT };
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

// A greedy or stopped pathway may build one text at two places of its tree. Building it once
// is a pathway too, with fewer joins, and a plan must build each product once: later builders
// go, then the joins nothing needs any more. Returns true when anything went. Linear in the plan,
// so it runs even after a stop: a stopped run's pathway must be as sound as any other; only an
// interrupt through `ctx` ends it.
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan, RunContext& ctx);
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan);

}  // namespace motifloom
