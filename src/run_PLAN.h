#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace motifloom {

// One step of a plan: targets[target][start, end) is built by joining [start, split) and
// [split, end). Positions rather than texts, so a plan is never reconstructed by guesswork;
// a part longer than one character is a product of an earlier join, here or elsewhere.
struct JOIN {
    std::uint64_t target = 0;
    std::uint64_t start = 0;
    std::uint64_t split = 0;
    std::uint64_t end = 0;
};

// The joins of one pathway, in an order that builds every part before it is used.
using PLAN = std::vector<JOIN>;

// `plan` over the segments of the record built from `targets`, renumbered to `targets` themselves.
PLAN onTargets(PLAN plan, const std::vector<std::string>& targets);

// Why `plan` does not build `targets` in exactly `index` joins, each joining single characters or
// earlier products and each product built once; an empty string when it does.
std::string checkPlan(const std::vector<std::string>& targets, const PLAN& plan, std::uint64_t index);

}  // namespace motifloom
