#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "index_GREEDY.h"
#include "index_ONCE.h"
#include "index_REFINE.h"

namespace motifloom {
namespace {

using testing::replays;

// Whatever the seed: the start is no worse than the parse it came from, the joins never rise, and
// the pathway takes exactly its joins, replays, and is never below the index.
TEST(Refine, NeverWorseThanItsStartAndNeverBelowTheIndexForEverySeed) {
    std::mt19937 gen(17);
    for (int round = 0; round < 120; ++round) {
        std::vector<std::string> targets(1 + gen() % 3);
        for (std::string& t : targets) {
            t.resize(gen() % 10);
            for (char& c : t) c = static_cast<char>('a' + gen() % (1 + round % 4));
        }
        if (gen() % 4 == 0) targets.push_back(targets.front());
        const LAYOUT layout(targets);
        if (layout.text.empty()) continue;
        RunContext ctx;
        PARSE greedy;
        bestGreedyParse(layout, ctx, greedy);
        const SUFFIX suffix = suffixOf(layout, ctx);
        REFINE search(layout, suffix, round);
        search.startFrom(greedy);
        std::uint64_t last = search.joins();
        ASSERT_LE(last, parseJoins(layout, greedy)) << ::testing::PrintToString(targets);
        for (int turn = 0; turn < 20; ++turn) {
            search.improve(100);
            ASSERT_LE(search.joins(), last);
            last = search.joins();
        }
        const PARSE best = search.parse();
        ASSERT_EQ(parseJoins(layout, best), search.joins());
        PLAN plan = planOfParse(layout, best);
        buildEachOnce(targets, plan);
        ASSERT_TRUE(replays(targets, plan)) << ::testing::PrintToString(targets);
        ASSERT_GE(plan.size(), testing::exactAssemblyIndex(targets)) << ::testing::PrintToString(targets);
    }
}

struct ReachCase {
    const char* name;
    std::vector<std::string> targets;
};

class RefineReaches : public ::testing::TestWithParam<ReachCase> {};

// From no reuse at all, a few thousand moves find the index of short texts.
TEST_P(RefineReaches, TheIndexFromTheBytesAlone) {
    const std::vector<std::string>& targets = GetParam().targets;
    const LAYOUT layout(targets);
    RunContext ctx;
    const SUFFIX suffix = suffixOf(layout, ctx);
    REFINE search(layout, suffix, 3);
    search.startFrom(byteParse(layout));
    EXPECT_EQ(search.joins(), parseJoins(layout, byteParse(layout)));
    search.improve(20000);
    EXPECT_EQ(search.joins(), testing::exactAssemblyIndex(targets));
}

INSTANTIATE_TEST_SUITE_P(Short, RefineReaches,
                         ::testing::Values(ReachCase{"abracadabra", {"abracadabra"}},
                                           ReachCase{"doubling", {"aaaaaaaaaaaa"}},
                                           ReachCase{"a_target_inside_another", {"abcab", "xabcabx"}},
                                           ReachCase{"equal_targets", {"abcdab", "abcdab"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Alone until stopped: a stop after a few polls gives a pathway no worse than the start, told as
// it improves; a budget that cannot hold the suffix array leaves the start, stopped for memory.
TEST(RefineUntilStopped, StopsWithItsBestOrForMemory) {
    std::mt19937 gen(3);
    std::string text(3000, 'a');
    for (char& c : text) c = "acgt"[gen() % 4];
    const std::vector<std::string> targets{text};
    const LAYOUT layout(targets);
    PARSE greedy;
    {
        RunContext ctx;
        bestGreedyParse(layout, ctx, greedy);
    }
    RunContext ctx;
    ctx.seeds.runSeed = 1;
    int polls = 0;
    ctx.stopRequested = [&] { return ++polls > 200; };
    std::uint64_t told = UINT64_MAX, moves = 0;
    ctx.improved = [&](std::uint64_t joins, std::uint64_t lower) {
        EXPECT_LT(joins, told);
        EXPECT_EQ(lower, 7u);
        told = joins;
    };
    const PARSE best = refineUntilStopped(layout, greedy, 7, ctx, moves);
    EXPECT_GT(moves, 0u);
    EXPECT_LT(parseJoins(layout, best), parseJoins(layout, greedy));
    EXPECT_EQ(ctx.stopped, StopReason::asked);
    PLAN plan = planOfParse(layout, best);
    EXPECT_TRUE(replays(targets, plan));

    RunContext tight;
    tight.memoryBudget = 1000;
    moves = 0;
    const PARSE kept = refineUntilStopped(layout, greedy, 7, tight, moves);
    EXPECT_EQ(tight.stopped, StopReason::memory);
    EXPECT_EQ(parseJoins(layout, kept), parseJoins(layout, greedy));
    EXPECT_EQ(moves, 0u);
}

}  // namespace
}  // namespace motifloom
