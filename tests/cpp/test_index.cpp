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

std::string randomDna(std::size_t length, unsigned seed) {
    std::mt19937 gen(seed);
    std::string text(length, 'a');
    for (char& ch : text) ch = "ACGT"[gen() % 4];
    return text;
}

// A deadline never cuts the first answer short: a run asked to stop from the start still gives the
// greedy's pathway, planned, with the copy bound of the text as it reads, and says it was stopped.
TEST(Engine, TheFirstAnswerComesWhateverTheDeadline) {
    const std::string text = randomDna(20000, 21);
    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    const INDEX_RESULT r = indexEngine({text}, ctx);
    ASSERT_TRUE(r.planned);
    EXPECT_TRUE(replays({text}, r.plan));
    EXPECT_EQ(r.index, r.plan.size());
    EXPECT_EQ(r.stopped, StopReason::asked);
    EXPECT_EQ(r.proof, PROOF::LOWER_BOUND);
    RunContext plain;
    std::uint64_t copied = 0;
    copyBoundInto(LAYOUT({text}), READING{}, plain, copied);
    EXPECT_GE(r.lower, copied);
    EXPECT_GE(r.stats.firstSeconds, 0.0);
}

// A signal stops even the first answer. However early it comes, the run gives the best it has:
// no pathway (the joins without reuse) and a bound named for what proved it, or a planned pathway;
// never a bound past the index.
TEST(Engine, ASignalAtAnyPollGivesTheBestItHas) {
    const std::string text = randomDna(8000, 22);
    bool sawNone = false, sawTrivial = false, sawPlannedStop = false;
    for (int polls = 0;; ++polls) {
        ASSERT_LT(polls, 5000);
        RunContext ctx;
        int left = polls;
        auto signal = [&] { return --left < 0; };
        ctx.interruptRequested = signal;
        ctx.stopRequested = signal;
        const INDEX_RESULT r = indexEngine({text}, ctx);
        ASSERT_LE(r.lower, r.index);
        if (!r.planned) {
            ASSERT_EQ(r.index, r.upper);
            ASSERT_TRUE(r.plan.empty() && r.reused.empty());
            ASSERT_FALSE(r.optimal);
            sawNone = true;
            sawTrivial = sawTrivial || r.proof == PROOF::TRIVIAL;
        } else {
            ASSERT_TRUE(replays({text}, r.plan)) << polls << " polls";
            if (r.stopped == StopReason::none) break;  // never stopped: too long for the solver
            sawPlannedStop = true;
        }
        ASSERT_EQ(r.stopped, StopReason::asked);
    }
    EXPECT_TRUE(sawNone && sawTrivial && sawPlannedStop);
}

// The budget covers the engine's own structures. Whatever the budget, what the run held stays
// within it; a budget that stops it gives the best it had, and one large enough the same answer
// as no budget at all.
TEST(Engine, WhatItHoldsStaysWithinTheBudget) {
    const std::string text = randomDna(40000, 23);
    RunContext free;
    const INDEX_RESULT unbounded = indexEngine({text}, free);
    // Too long for the solver without a deadline: the first answer and what follows it.
    ASSERT_FALSE(unbounded.optimal);
    ASSERT_EQ(unbounded.stopped, StopReason::none);
    const std::uint64_t peak = unbounded.stats.peakBytes;
    ASSERT_EQ(peak, free.stats.peakBytes);
    bool sawNone = false, sawPlannedStop = false;
    for (int eighths = 1; eighths <= 8; ++eighths) {
        RunContext ctx;
        ctx.memoryBudget = peak * eighths / 8;
        const INDEX_RESULT r = indexEngine({text}, ctx);
        ASSERT_LE(r.stats.peakBytes, ctx.memoryBudget) << eighths;
        ASSERT_EQ(ctx.held(), 0u);
        if (r.stopped == StopReason::memory) {
            sawNone = sawNone || !r.planned;
            sawPlannedStop = sawPlannedStop || r.planned;
            if (r.planned) {
                ASSERT_TRUE(replays({text}, r.plan));
            }
        } else {
            ASSERT_EQ(r.index, unbounded.index) << eighths;
            ASSERT_EQ(r.lower, unbounded.lower) << eighths;
        }
    }
    EXPECT_TRUE(sawNone && sawPlannedStop);
}

// Mostly random bases, with now and then a mutated copy of an earlier stretch, as genes have.
std::string dnaWithCopies(std::size_t length, unsigned seed) {
    std::mt19937 gen(seed);
    std::string text;
    while (text.size() < length) {
        if (text.size() > 200 && gen() % 10 == 0) {
            const std::size_t span = 20 + gen() % 181;
            const std::size_t from = gen() % (text.size() - span);
            for (std::size_t k = 0; k < span; ++k)
                text += gen() % 20 == 0 ? "ACGT"[gen() % 4] : text[from + k];
        } else {
            for (std::size_t k = 1 + gen() % 50; k > 0; --k) text += "ACGT"[gen() % 4];
        }
    }
    text.resize(length);
    return text;
}

// Given a deadline, the solver takes all the room the budget leaves for its windows' counts and
// the crossings it forbids up front (here, all of the default budget): what its start needs (the
// copy parse's spans, whose automaton is held too) comes before, and the sides run.
TEST(Engine, TheSolverRunsWhenItsModelTakesAllTheRoomLeft) {
    RunContext ctx;
    ctx.tuning.anytime = true;
    // A budget of work, not seconds: a loaded machine must not stop it before the model is built.
    ctx.workBudget = 2 * kWorkPerEffort;
    const INDEX_RESULT r = indexEngine({dnaWithCopies(2000, 1)}, ctx);
    EXPECT_EQ(r.engine, ENGINE::SAT);
    EXPECT_EQ(r.stopped, StopReason::effort);
    EXPECT_GT(r.stats.solverCalls, 0u);
    EXPECT_LE(r.stats.peakBytes, ctx.memoryBudget);
}

// What the engine went through: the solver's calls where it ran, and the most it held.
TEST(Engine, SaysWhatItWentThrough) {
    RunContext ctx;
    const INDEX_RESULT r = indexEngine({randomDna(120, 24)}, ctx);
    ASSERT_TRUE(r.optimal);
    EXPECT_EQ(r.engine, ENGINE::SAT);
    EXPECT_GT(r.stats.solverCalls, 0u);
    EXPECT_GT(r.stats.peakBytes, 0u);
    EXPECT_GE(r.stats.firstSeconds, 0.0);
}

// Beyond the solver's reach the greedy's tree can hold one text at two places; the pathway must
// still build each product once, with as many joins as its index.
// A budget of work with a seed gives the same pathway, bound and stop every time: through the
// solver's sides by turns with the pathway search (short inputs), and through the pathway search
// alone (inputs whose model does not fit).
TEST(Engine, SameSeedAndWorkBudgetGiveTheSameAnswer) {
    std::mt19937 gen(11);
    for (const std::size_t n : {200, 30000}) {
        std::string text(n, 'A');
        for (char& c : text) c = "ACGT"[gen() % 4];
        const std::vector<std::string> targets{text};
        std::vector<INDEX_RESULT> runs;
        for (int rep = 0; rep < 2; ++rep) {
            RunContext ctx;
            ctx.seeds.runSeed = 5;
            ctx.workBudget = kWorkPerEffort / 4;
            runs.push_back(indexEngine(targets, ctx));
            EXPECT_GE(ctx.spent(), ctx.workBudget) << n;
        }
        EXPECT_EQ(runs[0].stopped, StopReason::effort) << n;
        EXPECT_EQ(runs[1].stopped, StopReason::effort) << n;
        EXPECT_EQ(runs[0].index, runs[1].index) << n;
        EXPECT_EQ(runs[0].lower, runs[1].lower) << n;
        EXPECT_EQ(runs[0].plan, runs[1].plan) << n;
        EXPECT_TRUE(replays(targets, runs[0].plan));
    }
}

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
