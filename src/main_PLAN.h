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

}  // namespace motifloom
