#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "depthFirst.h"
#include "helpers.h"
#include "main.h"
#include "main_PLAN.h"

namespace motifloom {

// Found by argument-dependent lookup from inside the standard algorithms and GoogleTest.
bool operator==(const JOIN& a, const JOIN& b) {
    return a.target == b.target && a.start == b.start && a.split == b.split && a.end == b.end;
}

std::ostream& operator<<(std::ostream& os, const JOIN& j) {
    return os << "{" << j.target << ", " << j.start << ", " << j.split << ", " << j.end << "}";
}

namespace {

using testing::recordOf;

// ---- checkPlan ----

struct CheckCase {
    const char* name;
    std::vector<std::string> targets;
    PLAN plan;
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

// ---- planOf, by hand ----

struct PlanCase {
    const char* name;
    std::vector<std::string> strings;
    std::vector<FILTERED_UNIT> units;
    PLAN plan;
};

class PlanOf : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanOf, BuildsWhatIsLeftThenJoinsBackWhatEachStepCut) {
    const PlanCase& c = GetParam();
    EXPECT_EQ(planOf(recordOf(c.strings), c.units), c.plan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanOf,
    ::testing::Values(
        // Without reuse every segment is built about halving its text at each join.
        PlanCase{"no_reuse", {"ABCD", "EF"}, {}, {{0, 0, 1, 2}, {0, 2, 3, 4}, {0, 0, 2, 4}, {1, 0, 1, 2}}},
        // The first AB is reused: only the second one, segment 1, is built.
        PlanCase{"whole_segment", {"AB", "AB"}, {{"AB", {}, 0, 1}}, {{1, 0, 1, 2}}},
        // ABXAB is cut into AB, X, AB; the last AB is reused, then the three are joined back.
        PlanCase{
            "cut_segment", {"ABXAB"}, {{"AB", {1, 2}, 3, 4}}, {{0, 0, 1, 2}, {0, 2, 3, 5}, {0, 0, 2, 5}}},
        // The second unit's positions point into the sorted record the first one left, AB|CDCDX:
        // its CD at 2..3 lies at offset 0 of the segment CDCDXAB, reused from the one at offset 2.
        PlanCase{"two_steps",
                 {"AB", "CDCDXAB"},
                 {{"AB", {6}, 0, 1}, {"CD", {3, 5}, 2, 3}},
                 {{1, 5, 6, 7}, {1, 2, 3, 4}, {1, 2, 4, 5}, {1, 0, 2, 5}, {1, 0, 5, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanOfRejects, AUnitThatDoesNotFitItsState) {
    EXPECT_THROW(planOf(recordOf({"ABXAB"}), {{"AB", {1}, 3, 4}}), std::invalid_argument);
    EXPECT_THROW(planOf(recordOf({"ABXAB"}), {{"AB", {9}, 0, 1}}), std::invalid_argument);
}

TEST(OnTargets, NumbersTheCallersTargetsInTheirOrder) {
    const std::vector<std::string> targets = {"CDCD", "x", "ABAB", "CDCD"};
    const PLAN bySegment = {{0, 0, 1, 2}, {0, 0, 2, 4}, {1, 0, 1, 2}, {1, 0, 2, 4}};  // ABAB|CDCD|CDCD
    const PLAN mapped = onTargets(bySegment, targets);
    EXPECT_EQ(mapped, (PLAN{{2, 0, 1, 2}, {2, 0, 2, 4}, {0, 0, 1, 2}, {0, 0, 2, 4}}));
    EXPECT_EQ(onTargets({{2, 0, 1, 2}}, targets).front().target, 3U);
    EXPECT_EQ(checkPlan(targets, mapped, 4), "");
    EXPECT_NE(checkPlan(targets, bySegment, 4), "");
}

// ---- the plans the search returns ----

// Every pathway, in both searches and under any seed, carries a plan that the replay accepts.
TEST(SearchPlans, PassTheReplayForRandomTargets) {
    std::mt19937 gen(7);
    for (int round = 0; round < 150; ++round) {
        const std::vector<std::string> targets = testing::randomTargets(gen, 1 + round % 3, 9, 2 + round % 3);
        const RNA record = recordOf(targets);
        for (const SearchWay way : {SearchWay::plain, SearchWay::reusing}) {
            RunContext ctx;
            ctx.seeds.runSeed = gen();
            ctx.tuning.searchWay = way;
            const SearchResult found =
                depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
            for (const ONE_PATH& path : found.paths) {
                const PLAN plan = onTargets(path.plan, targets);
                ASSERT_EQ(checkPlan(targets, plan, path.assemblyIndex), "")
                    << targets.size() << " targets, first " << targets.front() << ", reusing "
                    << (way == SearchWay::reusing);
            }
        }
    }
}

}  // namespace
}  // namespace motifloom
