#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "depthFirst.h"
#include "depthFirst_PLAN.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;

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
