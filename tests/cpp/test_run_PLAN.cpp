/*
 * Tests for checkPlan, which returns an empty string for a valid plan and otherwise a reason, and
 * for onTargets, which renumbers a plan's joins onto the caller's target list. Each join reads as
 * target, start, split, end: {0, 0, 1, 2} joins "A" and "B" of target 0 into "AB". The reasons
 * count joins from 1.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "run_PLAN.h"

namespace motifloom {

namespace {

// ---- checkPlan ----

struct CheckCase {
    const char* name;
    std::vector<std::string> targets;
    PLAN plan;
    // The assembly index; the plan must have exactly this many joins.
    std::uint64_t index;
    std::string why;  // empty when the plan is accepted
};

class CheckPlan : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckPlan, AcceptsOnlyAPlanThatBuildsEveryTargetOnceInIndexJoins) {
    const CheckCase& c = GetParam();
    EXPECT_EQ(checkPlan(c.targets, c.plan, c.index), c.why);
}

// AB, then AB + AB: the targets' build in two joins.
const PLAN kAbab = {{0, 0, 1, 2}, {0, 0, 2, 4}};

// Targets of one letter or none need no join, so {"ABAB", "A", ""} is built by kAbab's two joins
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPlan,
    ::testing::Values(
        CheckCase{"accepted", {"ABAB", "A", ""}, kAbab, 2, ""},
        CheckCase{"product_used_before_built",
                  {"ABAB"},
                  {{0, 0, 2, 4}, {0, 0, 1, 2}},
                  2,
                  "join 1 uses \"AB\" before it is built"},
        CheckCase{"product_not_left_plus_right",
                  {"ABAB"},
                  {{0, 0, 1, 2}, {0, 0, 3, 2}},
                  2,
                  "join 2: its parts are not the two sides of a piece of \"ABAB\""},
        CheckCase{"past_the_target",
                  {"ABAB"},
                  {{0, 0, 1, 2}, {0, 2, 4, 5}},
                  2,
                  "join 2: its parts are not the two sides of a piece of \"ABAB\""},
        CheckCase{"unknown_target", {"ABAB"}, {{1, 0, 1, 2}}, 1, "join 1 names target 1 of none"},
        CheckCase{"product_built_twice",
                  {"ABAB"},
                  {{0, 0, 1, 2}, {0, 2, 3, 4}, {0, 0, 2, 4}},
                  3,
                  "join 2 builds \"AB\" a second time"},
        CheckCase{"missing_target", {"ABAB", "CD"}, kAbab, 3, "\"CD\" is never built"},
        CheckCase{"one_join_too_many",
                  {"ABC"},
                  {{0, 0, 1, 2}, {0, 1, 2, 3}, {0, 0, 2, 3}},
                  2,
                  "3 joins for an assembly index of 2"},
        CheckCase{"one_join_too_few", {"ABAB"}, kAbab, 3, "2 joins for an assembly index of 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OnTargets, NumbersTheCallersTargetsInTheirOrder) {
    const std::vector<std::string> targets = {"CDCD", "x", "ABAB", "CDCD"};
    const PLAN bySegment = {{0, 0, 1, 2}, {0, 0, 2, 4}, {1, 0, 1, 2}, {1, 0, 2, 4}};  // ABAB|CDCD|CDCD
    const PLAN mapped = onTargets(bySegment, targets);
    // "ABAB" was segment 0 and becomes target 2; "CDCD" was segment 1 and becomes target 0, its
    // first place in the list.
    EXPECT_EQ(mapped, (PLAN{{2, 0, 1, 2}, {2, 0, 2, 4}, {0, 0, 1, 2}, {0, 0, 2, 4}}));
    // Segment 2 is the second "CDCD", so it maps to target 3 rather than 0.
    EXPECT_EQ(onTargets({{2, 0, 1, 2}}, targets).front().target, 3U);
    EXPECT_EQ(checkPlan(targets, mapped, 4), "");
    // Unmapped, target 0 is "CDCD", so the joins meant for "ABAB" no longer fit it.
    EXPECT_NE(checkPlan(targets, bySegment, 4), "");
}

}  // namespace
}  // namespace motifloom
