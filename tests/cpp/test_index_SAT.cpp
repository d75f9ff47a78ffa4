#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

#include "helpers.h"
#include "index.h"
#include "index_GREEDY.h"
#include "index_ONCE.h"
#include "index_SAT.h"

namespace motifloom {
namespace {

using testing::replays;

SAT_OUTCOME solveFromBytes(const std::vector<std::string>& targets, int threads = 2) {
    const LAYOUT layout(targets);
    RunContext ctx;
    return solveIndex(layout, byteParse(layout), 0, ctx, kSatMaxLiterals, threads);
}

// Each test below runs the solver's two sides by turns on one thread, and at once on two.
constexpr int kThreadCounts[] = {1, 2};

struct ExactCase {
    const char* name;
    std::vector<std::string> targets;
    std::uint64_t index;
};

class SatExact : public ::testing::TestWithParam<std::tuple<ExactCase, int>> {};

TEST_P(SatExact, ProvesTheIndexWithAPathwayThatReplays) {
    const auto& [c, threads] = GetParam();
    const SAT_OUTCOME out = solveFromBytes(c.targets, threads);
    const LAYOUT layout(c.targets);
    EXPECT_TRUE(out.optimal);
    EXPECT_EQ(out.lower, c.index);
    EXPECT_EQ(parseJoins(layout, out.best), c.index);
    EXPECT_TRUE(replays(c.targets, planOfParse(layout, out.best)));
}

INSTANTIATE_TEST_SUITE_P(
    HandCases, SatExact,
    ::testing::Combine(
        ::testing::Values(ExactCase{"abracadabra", {"ABRACADABRA"}, 7},
                          // Runs need the shortest addition chain of their length: 15 = 1,2,3,6,12,15.
                          ExactCase{"run_of_15", {std::string(15, 'a')}, 5},
                          ExactCase{"run_of_16", {std::string(16, 'a')}, 4}, ExactCase{"run_of_2", {"aa"}, 1},
                          ExactCase{"duplicate_targets", {"abcab", "abcab", "abcab"}, 3},
                          ExactCase{"target_inside_an_earlier_one", {"xabcy", "abc"}, 4},
                          ExactCase{"one_byte_targets", {"a", "", "b", "ab"}, 1},
                          ExactCase{"nothing_to_build", {"a", ""}, 0},
                          ExactCase{"reuse_across_targets", {"abcd", "cdab"}, 4},
                          // Early models here mark crossing sources next to disjoint ones; only the
                          // crossing pairs may be forbidden, or the optimum is lost (it gave 39).
                          ExactCase{"crossing_sources_in_early_models",
                                    {"tatacgccattcaataacaagccaattcgctgggtcaactcccagccagacgccccgttggcgc"},
                                    38},
                          ExactCase{
                              "commas_and_high_bytes", {std::string("\xe9,\xe9,\xe9,", 6), ",\xe9,"}, 4}),
        ::testing::ValuesIn(kThreadCounts)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_threads" +
               std::to_string(std::get<1>(info.param));
    });

// The model against brute force on random targets: several per case, small and large alphabets.
class SatAgainstOracle : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SatAgainstOracle, AgreesOnRandomTargets) {
    const auto [letters, threads] = GetParam();
    std::mt19937 gen(1234 + letters);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> targets(1 + gen() % 3);
        for (auto& t : targets) {
            t.resize(gen() % 9);
            for (char& ch : t)
                ch = static_cast<char>(letters > 2 ? 0xe0 + gen() % letters : ',' + gen() % letters);
        }
        if (gen() % 4 == 0) targets.push_back(targets.front());
        const SAT_OUTCOME out = solveFromBytes(targets, threads);
        const LAYOUT layout(targets);
        ASSERT_TRUE(out.optimal);
        ASSERT_EQ(out.lower, testing::exactAssemblyIndex(targets)) << ::testing::PrintToString(targets);
        ASSERT_TRUE(replays(targets, planOfParse(layout, out.best)));
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, SatAgainstOracle,
                         ::testing::Combine(::testing::Values(1, 2, 4, 20),
                                            ::testing::ValuesIn(kThreadCounts)));

// Long reuses from one start are modelled apart from short ones: texts that repeat a random word
// of 8 or 9 bytes, whole or in part, against brute force.
TEST(Sat, LongRepeatsAgreeWithBruteForce) {
    std::mt19937 gen(77);
    for (const char* letters : {"a", "ab", "abcd"}) {
        for (int round = 0; round < 6; ++round) {
            std::string word(8 + gen() % 2, ' ');
            for (char& ch : word) ch = letters[gen() % std::char_traits<char>::length(letters)];
            const std::string part = word.substr(gen() % 2);
            const std::vector<std::vector<std::string>> cases{
                {word + word}, {word + "x" + part}, {word, "y" + part}};
            for (const std::vector<std::string>& targets : cases) {
                const SAT_OUTCOME out = solveFromBytes(targets);
                ASSERT_TRUE(out.optimal);
                ASSERT_EQ(out.lower, testing::exactAssemblyIndex(targets))
                    << ::testing::PrintToString(targets);
                ASSERT_TRUE(replays(targets, planOfParse(LAYOUT(targets), out.best)));
            }
        }
    }
}

TEST(Sat, StartsFromTheGivenParseAndStopsWithIt) {
    const std::vector<std::string> targets{"abababababcbcbcbcabc"};
    const LAYOUT layout(targets);
    RunContext ctx;
    const PARSE start = greedyParse(layout, ctx);
    ctx.stopRequested = [] { return true; };
    const SAT_OUTCOME out = solveIndex(layout, start, 3, ctx);
    EXPECT_FALSE(out.optimal);
    EXPECT_EQ(parseJoins(layout, out.best), parseJoins(layout, start));
    EXPECT_GE(out.lower, 3u);
    EXPECT_LT(out.lower, parseJoins(layout, start));
}

// Stopped after a given number of polls, in any phase of either search, the bound stays proven
// and the parse replays. The texts take both searches several turns.
class SatStoppedAtPoll : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SatStoppedAtPoll, KeepsASoundBoundAndParse) {
    const auto [stopAfter, threads] = GetParam();
    std::mt19937 gen(99);
    for (const char* letters : {"ab", "acgt", "abcdefghijklmnopqrst"}) {
        std::string text(60, ' ');
        for (char& ch : text) ch = letters[gen() % std::char_traits<char>::length(letters)];
        const std::vector<std::string> targets{text};
        const std::uint64_t index = solveFromBytes(targets).lower;
        const LAYOUT layout(targets);
        RunContext ctx;
        int polls = 0;
        ctx.stopRequested = [&, stopAfter = stopAfter] { return ++polls > stopAfter; };
        const SAT_OUTCOME out =
            solveIndex(layout, greedyParse(layout, ctx), 0, ctx, kSatMaxLiterals, threads);
        EXPECT_LE(out.lower, index) << text;
        EXPECT_GE(parseJoins(layout, out.best), index) << text;
        EXPECT_EQ(out.optimal, out.lower == parseJoins(layout, out.best)) << text;
        // A stopped parse, the greedy's say, may build a text twice; the engine builds it once.
        PLAN plan = planOfParse(layout, out.best);
        buildEachOnce(targets, plan);
        EXPECT_TRUE(replays(targets, plan)) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Polls, SatStoppedAtPoll,
                         ::testing::Combine(::testing::Values(0, 1, 3, 10, 30, 100, 1000),
                                            ::testing::ValuesIn(kThreadCounts)));

std::string randomDna(unsigned seed) {
    std::mt19937 gen(seed);
    std::string text(96, ' ');
    for (char& ch : text) ch = "acgt"[gen() % 4];
    return text;
}

// Random DNA whose index, 51, the solver proves in well under a second, after more than one
// budget of conflicts.
std::string windowedText() { return randomDna(1); }

// Past this many literals, the model of 96 random bases fits only without its count over all cuts.
constexpr std::uint64_t kFitsWithoutTheCount = 14000;

// A better parse found on a window of the text, where a search over every cut ran out of
// conflicts, is a pathway; the run still ends with the index proven. On one thread the turns are
// the same every run, so the windows are sure to be tried.
TEST(Sat, WindowsOfTheTextKeepTheIndexExact) {
    const std::vector<std::string> targets{windowedText()};
    const LAYOUT layout(targets);
    RunContext ctx;
    const SAT_OUTCOME out = solveIndex(layout, greedyParse(layout, ctx), 0, ctx, kSatMaxLiterals, 1);
    EXPECT_GT(out.stats.windows, 0u);
    EXPECT_TRUE(out.optimal);
    EXPECT_EQ(out.lower, 51u);  // what the solver proves without windows
    EXPECT_EQ(parseJoins(layout, out.best), out.lower);
    EXPECT_EQ(solveFromBytes(targets, 2).lower, out.lower);
    EXPECT_TRUE(replays(targets, planOfParse(layout, out.best)));
}

// Past the size limit only for its count over all cuts, the model is still solved when the run
// has a deadline, with a count per window; the bound stays proven and the parse replays.
TEST(Sat, PastTheLimitForItsCountOnlyARunWithADeadlineCountsByWindows) {
    const std::vector<std::string> targets{windowedText()};
    const LAYOUT layout(targets);
    for (const int threads : kThreadCounts) {
        for (const bool anytime : {false, true}) {
            RunContext ctx;
            ctx.tuning.anytime = anytime;
            int polls = 0;
            ctx.stopRequested = [&] { return ++polls > 400; };
            const PARSE start = greedyParse(layout, ctx);
            const SAT_OUTCOME out = solveIndex(layout, start, 0, ctx, kFitsWithoutTheCount, threads);
            EXPECT_EQ(out.tried, anytime);
            EXPECT_EQ(out.stats.windows > 0, anytime);
            EXPECT_LE(out.lower, 51u);
            EXPECT_GE(parseJoins(layout, out.best), 51u);
            EXPECT_LE(parseJoins(layout, out.best), parseJoins(layout, start));
            PLAN plan = planOfParse(layout, out.best);
            buildEachOnce(targets, plan);  // the greedy's parse, if not tried, may build a text twice
            EXPECT_TRUE(replays(targets, plan));
        }
    }
}

// A count the climb widens gets new outputs, and the soft must follow them, or the joins proven
// through it count twice: the bound passes the index. Without the count over all cuts the climb
// widens its counts often.
TEST(Sat, WidenedCountsKeepTheBoundSound) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<std::string> targets{randomDna(seed)};
        const LAYOUT layout(targets);
        const std::uint64_t index = solveFromBytes(targets, 1).lower;
        RunContext ctx;
        ctx.tuning.anytime = true;
        int polls = 0;
        ctx.stopRequested = [&] { return ++polls > 1000; };
        const SAT_OUTCOME out = solveIndex(layout, greedyParse(layout, ctx), 0, ctx, kFitsWithoutTheCount, 1);
        EXPECT_TRUE(out.tried);
        EXPECT_LE(out.lower, index) << seed;
        EXPECT_GE(parseJoins(layout, out.best), index) << seed;
    }
}

TEST(Sat, IsNotTriedPastTheSizeLimit) {
    const LAYOUT layout({"abcabcabc"});
    RunContext ctx;
    const SAT_OUTCOME out = solveIndex(layout, byteParse(layout), 0, ctx, 10);
    EXPECT_FALSE(out.tried);
    EXPECT_FALSE(out.optimal);
    EXPECT_EQ(out.best.size(), 9u);
}

TEST(Sat, DoesNotBuildAModelPastTheRunsMemoryBudget) {
    const LAYOUT layout({"abababababcbcbcbcabc"});
    RunContext ctx;
    ctx.memoryBudget = 1000;
    const SAT_OUTCOME out = solveIndex(layout, byteParse(layout), 0, ctx);
    EXPECT_FALSE(out.tried);
    EXPECT_EQ(ctx.stopped, StopReason::memory);
    EXPECT_EQ(ctx.held(), 0u);
    EXPECT_EQ(out.best.size(), 20u);
}

TEST(Sat, ReturnsAtOnceWhenTheStartMeetsTheLowerBound) {
    const LAYOUT layout({"abcd"});
    RunContext ctx;
    const SAT_OUTCOME out = solveIndex(layout, byteParse(layout), 3, ctx);
    EXPECT_TRUE(out.optimal);
    EXPECT_FALSE(out.tried);
    EXPECT_EQ(out.lower, 3u);
}

// Whether the poll throws while the model is built or while both solvers run, the exception
// leaves the call and no thread is left behind.
class SatPollThrows : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SatPollThrows, PassesItOn) {
    const auto [throwAfter, threads] = GetParam();
    // Long enough for the solvers to take a few polls.
    std::mt19937 gen(5);
    std::string text(64, 'a');
    for (char& ch : text) ch = "ab"[gen() % 2];
    const LAYOUT layout({text});
    RunContext ctx;
    int polls = 0;
    ctx.stopRequested = [&, throwAfter = throwAfter]() -> bool {
        if (++polls > throwAfter) throw std::runtime_error("interrupted");
        return false;
    };
    EXPECT_THROW(solveIndex(layout, byteParse(layout), 0, ctx, kSatMaxLiterals, threads), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Polls, SatPollThrows,
                         ::testing::Combine(::testing::Values(0, 1, 4), ::testing::ValuesIn(kThreadCounts)));

}  // namespace
}  // namespace motifloom
