/*
 * Tests buildEachOnce, which drops later steps that build a text already built and then steps
 * nothing needs, together with reusedOfPlan, which reports a plan's reuses. Hand plans give the
 * exact plan kept and the reuses. Greedy plans of random texts check that what is left replays. A
 * stop, or a small memory budget, must leave the plan untouched.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "index_GREEDY.h"
#include "index_ONCE.h"
#include "index_PARSE.h"

namespace motifloom {
namespace {

using testing::replays;

struct OnceCase {
    const char* name;
    std::vector<std::string> targets;
    PLAN plan;
    // The plan expected after buildEachOnce; it equals plan when nothing is built twice, as in
    // nothing_twice.
    PLAN kept;
    // Expected reuses as text and number pairs, compared both with what buildEachOnce reports when
    // it drops steps and with reusedOfPlan of the kept plan.
    REUSED reused;
};

class BuildEachOnce : public ::testing::TestWithParam<OnceCase> {};

TEST_P(BuildEachOnce, DropsLaterBuildersThenWhatNothingNeeds) {
    const OnceCase& c = GetParam();
    PLAN plan = c.plan;
    RunContext ctx;
    REUSED reused;
    const bool changed = buildEachOnce(c.targets, plan, ctx, &reused);
    // The return value says whether any step was dropped, so it must agree with a change in the
    // plan's size.
    EXPECT_EQ(changed, plan.size() != c.plan.size());
    EXPECT_EQ(plan, c.kept);
    EXPECT_TRUE(replays(c.targets, plan));
    // The reuses reported by buildEachOnce are only compared when steps were dropped; for
    // nothing_twice only reusedOfPlan is checked.
    if (plan.size() != c.plan.size()) {
        EXPECT_EQ(reused, c.reused);
    }
    EXPECT_EQ(reusedOfPlan(c.targets, plan, ctx), c.reused);
}

INSTANTIATE_TEST_SUITE_P(Plans, BuildEachOnce,
                         ::testing::Values(
                             // "ab" is built twice.
                             OnceCase{"a_second_builder",
                                      {"abxab"},
                                      {{0, 0, 1, 2}, {0, 3, 4, 5}, {0, 0, 2, 3}, {0, 0, 3, 5}},
                                      {{0, 0, 1, 2}, {0, 0, 2, 3}, {0, 0, 3, 5}},
                                      {{"ab", 1}}},
                             // "abc" twice, the second time from "ab", which nothing needs once it goes.
                             OnceCase{"and_what_only_it_needed",
                                      {"abcabc"},
                                      {{0, 1, 2, 3}, {0, 0, 1, 3}, {0, 3, 4, 5}, {0, 3, 5, 6}, {0, 0, 3, 6}},
                                      {{0, 1, 2, 3}, {0, 0, 1, 3}, {0, 0, 3, 6}},
                                      {{"abc", 1}}},
                             // A target built inside another, and again on its own.
                             OnceCase{"a_target_twice",
                                      {"xab", "ab"},
                                      {{0, 1, 2, 3}, {0, 0, 1, 3}, {1, 0, 1, 2}},
                                      {{0, 1, 2, 3}, {0, 0, 1, 3}},
                                      {{"ab", 1}}},
                             OnceCase{"nothing_twice",
                                      {"abab"},
                                      {{0, 0, 1, 2}, {0, 0, 2, 4}},
                                      {{0, 0, 1, 2}, {0, 0, 2, 4}},
                                      {{"ab", 1}}}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string randomText(std::size_t length, int letters, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(length, 'a');
    for (char& c : s) c = static_cast<char>('a' + gen() % letters);
    return s;
}

// The plans of greedy pathways, which often build a text twice: what is left replays, and the
// reuses said on the way are those of what is left.
TEST(BuildEachOnceOfGreedy, LeavesAPlanThatReplaysWithItsReuses) {
    int changed = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        // Thirty seeds, each with a first target of 537 to 1610 bytes over 2 to 4 letters and a
        // second of 200 bytes over 2 letters.
        const std::vector<std::string> targets{randomText(500 + seed * 37, 2 + seed % 3, seed),
                                               randomText(200, 2, seed + 100)};
        const LAYOUT layout(targets);
        RunContext ctx;
        PLAN plan = planOfParse(layout, greedyParse(layout, ctx));
        const std::size_t before = plan.size();
        REUSED reused;
        // Seeds where nothing is built twice are skipped, but at least 11 of the 30 must change.
        if (!buildEachOnce(targets, plan, ctx, &reused)) continue;
        ++changed;
        EXPECT_LT(plan.size(), before);
        EXPECT_TRUE(replays(targets, plan));
        EXPECT_EQ(reused, reusedOfPlan(targets, plan, ctx));
    }
    EXPECT_GT(changed, 10);
}

// A stop, or a budget too small for its tables, leaves the plan as it was and gives back all it held.
TEST(BuildEachOnceStopped, LeavesThePlanAsItWas) {
    const std::vector<std::string> targets{randomText(100000, 4, 9)};
    const LAYOUT layout(targets);
    RunContext free;
    // The greedy plan is made in a context of its own, so only the runs below meet a stop.
    const PLAN plan = planOfParse(layout, greedyParse(layout, free));
    for (const bool byMemory : {false, true}) {
        RunContext ctx;
        if (byMemory) {
            ctx.memoryBudget = 1 << 20;
        } else {
            ctx.stopRequested = [] { return true; };
        }
        // Work on a copy, so the plan can be compared with the untouched original after the throw.
        PLAN stopped = plan;
        EXPECT_THROW(buildEachOnce(targets, stopped, ctx), RunStopped);
        EXPECT_EQ(ctx.stopped, byMemory ? StopReason::memory : StopReason::asked);
        EXPECT_EQ(stopped, plan);
        EXPECT_EQ(ctx.held(), 0u);
    }
}

}  // namespace
}  // namespace motifloom
