#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "depthFirst.h"
#include "helpers.h"
#include "index.h"
#include "index_LOWER.h"
#include "main.h"

namespace motifloom {
namespace {

using testing::replays;
using Reused = std::vector<std::pair<std::string, std::uint64_t>>;

struct EngineCase {
    const char* name;
    std::vector<std::string> targets;
    std::uint64_t index;
    std::uint64_t upper;
    Reused reused;
};

class Engine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engine, FindsTheIndexAndAPathway) {
    const EngineCase& c = GetParam();
    RunContext ctx;
    const INDEX_RESULT r = indexEngine(c.targets, ctx);
    EXPECT_TRUE(r.optimal);
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.lower, c.index);
    EXPECT_EQ(r.upper, c.upper);
    EXPECT_EQ(r.plan.size(), c.index);
    EXPECT_TRUE(replays(c.targets, r.plan));
    EXPECT_EQ(r.reused, c.reused);
}

INSTANTIATE_TEST_SUITE_P(
    HandCases, Engine,
    ::testing::Values(EngineCase{"abracadabra", {"ABRACADABRA"}, 7, 10, {{"ABRA", 1}}},
                      EngineCase{"no_reuse", {"abcd"}, 3, 3, {}},
                      EngineCase{"nothing_to_build", {"", "a"}, 0, 0, {}},
                      EngineCase{"duplicate_targets", {"abab", "x", "abab"}, 2, 6, {{"ab", 1}, {"abab", 1}}},
                      EngineCase{"run_of_32",
                                 {std::string(32, 'a')},
                                 5,
                                 31,
                                 {{"aa", 1}, {"aaaa", 1}, {"aaaaaaaa", 1}, {"aaaaaaaaaaaaaaaa", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The exhaustive search is the reference: both must agree wherever it finishes.
class EngineAgainstSearch : public ::testing::TestWithParam<int> {};

TEST_P(EngineAgainstSearch, AgreesOnRandomTargets) {
    const int letters = GetParam();
    std::mt19937 gen(99 + letters);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> targets(1 + gen() % 3);
        for (auto& t : targets) {
            t.resize(gen() % 11);
            for (char& ch : t) ch = static_cast<char>(0xfe - gen() % letters);
        }
        const std::uint64_t searched = testing::searchedIndex(targets, round);
        RunContext ctx;
        // The pathway search takes a turn after every call of the descent, from a seed of its own.
        ctx.seeds.runSeed = round;
        ctx.tuning.searchSlice = 0;
        const INDEX_RESULT r = indexEngine(targets, ctx);
        ASSERT_TRUE(r.optimal);
        ASSERT_EQ(r.index, searched) << ::testing::PrintToString(targets);
        ASSERT_TRUE(replays(targets, r.plan));
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, EngineAgainstSearch, ::testing::Values(1, 2, 3, 20));

TEST(Engine, StoppedAtOnceStillGivesAPathwayAndABound) {
    std::mt19937 gen(5);
    std::string text(3000, 'a');
    for (char& ch : text) ch = static_cast<char>('a' + gen() % 4);
    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    const INDEX_RESULT r = indexEngine({text}, ctx);
    EXPECT_FALSE(r.optimal);
    EXPECT_LT(r.lower, r.index);
    EXPECT_EQ(r.index, r.plan.size());
    EXPECT_LE(r.index, r.upper);
    EXPECT_TRUE(replays({text}, r.plan));
}

// A stopped run whose bound the solver's cores took past the copy bound says the solver proved it;
// one whose bound is the copy bound's says so.
TEST(Engine, StoppedRunNamesWhatProvedItsBound) {
    std::mt19937 gen(8);
    std::string text(400, 'a');
    for (char& ch : text) ch = "ACGT"[gen() % 4];
    const LAYOUT layout(std::vector<std::string>{text});
    RunContext plain;
    const std::uint64_t copyBound = copyLowerBound(layout, plain);
    for (const bool solverRuns : {true, false}) {
        RunContext ctx;
        ctx.tuning.anytime = true;
        const auto start = std::chrono::steady_clock::now();
        ctx.stopRequested = [&] {
            return !solverRuns || std::chrono::steady_clock::now() - start > std::chrono::seconds(2);
        };
        const INDEX_RESULT r = indexEngine({text}, ctx);
        ASSERT_FALSE(r.optimal);
        if (solverRuns) {
            ASSERT_GT(r.lower, copyBound);
            EXPECT_EQ(r.proof, PROOF::SOLVER);
        } else {
            EXPECT_LE(r.lower, copyBound);
            EXPECT_EQ(r.proof, PROOF::LOWER_BOUND);
        }
    }
}

// Beyond the solver's reach the greedy's tree can hold one text at two places; the pathway must
// still build each product once, with as many joins as its index.
TEST(Engine, GreedyPathwayBuildsEachProductOnce) {
    std::mt19937 gen(11);
    std::string text(10000, 'a');
    for (char& ch : text) ch = "ACGT"[gen() % 4];
    RunContext ctx;
    const INDEX_RESULT r = indexEngine({text}, ctx);
    EXPECT_EQ(r.index, r.plan.size());
    EXPECT_TRUE(replays({text}, r.plan));
    EXPECT_LE(r.lower, r.index);
    // A proven bound worth the name: the copy parse's, not the few joins the cheap bound sees.
    EXPECT_GT(2 * r.lower, r.index);
}

}  // namespace
}  // namespace motifloom
