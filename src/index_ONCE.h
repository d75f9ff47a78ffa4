#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "run_PLAN.h"

namespace motifloom {

// A greedy or stopped pathway may build one text at two places of its tree. Building it once
// is a pathway too, with fewer joins, and a plan must build each product once: later builders
// go, then the joins nothing needs any more. Returns true when anything went. Linear in the plan,
// so it runs even after a stop: a stopped run's pathway must be as sound as any other; only an
// interrupt through `ctx` ends it.
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan, RunContext& ctx);
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan);

// Each product of `plan` that serves more than once (as a part of a join, or as a target), with
// the times it serves beyond its first, in build order.
std::vector<std::pair<std::string, std::uint64_t>> reusedOfPlan(const std::vector<std::string>& targets,
                                                                const PLAN& plan, RunContext& ctx);

}  // namespace motifloom
