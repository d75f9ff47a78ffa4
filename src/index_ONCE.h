#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "run_PLAN.h"

namespace motifloom {

using REUSED = std::vector<std::pair<std::string, std::uint64_t>>;

// A greedy or stopped pathway may build one text at two places of its tree. Building it once
// is a pathway too, with fewer joins, and a plan must build each product once: later builders
// go, then the joins nothing needs any more. Returns true when anything went, and then sets
// `reused`, when given, to reusedOfPlan of what is left. Linear in the plan: about three hash
// lookups a join, and 8 bytes a character of the targets and 40 a join held against `ctx`'s
// budget. Polls `ctx` and lets RunStopped through, leaving `plan` as it was.
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan, RunContext& ctx,
                   REUSED* reused = nullptr);
bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan);

// Each product of `plan` that serves more than once (as a part of a join, or as a target), with
// the times it serves beyond its first, in build order.
REUSED reusedOfPlan(const std::vector<std::string>& targets, const PLAN& plan, RunContext& ctx);

}  // namespace motifloom
