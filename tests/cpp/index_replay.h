#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_PLAN.h"

namespace motifloom::testing {

// The library's replay, as a gtest assertion: every part built before use, every product built
// once, every target built.
inline ::testing::AssertionResult replays(const std::vector<std::string>& targets, const PLAN& plan) {
    const std::string why = checkPlan(targets, plan, plan.size());
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

}  // namespace motifloom::testing
