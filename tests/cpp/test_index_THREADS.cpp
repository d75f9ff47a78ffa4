#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "helpers.h"
#include "index_THREADS.h"

namespace motifloom {
namespace {

using testing::replays;

// A solver's run set up as it is before its sides start: the model with its count over all cuts,
// the climb's cuts and the descent's start, from the bytes.
std::shared_ptr<SAT_SOLVING> prepared(const std::vector<std::string>& targets, bool searching) {
    const LAYOUT layout(targets);
    auto s = std::make_shared<SAT_SOLVING>(layout, byteParse(layout), 0);
    s->model = testing::encodedModel(s->layout, true);
    s->board.raise(s->model.forced, false);  // every parse cuts there: the run starts from that
    const std::vector<int> cuts = s->model.cutLiterals();
    s->climbLiterals = s->model.clauses.lits.size();
    COUNT all(cuts);
    RunContext steps;
    all.widen(s->board.bestJoins() - s->model.forced, s->model.clauses, steps);
    s->atLeast = all.outputs();
    s->baseVars = s->model.clauses.vars;
    s->base.swap(s->model.clauses.lits);
    s->soft = cuts;
    s->cost = s->model.forced;
    s->phases = phasesOf(s->model, byteParse(layout));
    s->windowRoom = 1000000;
    s->searching = searching;
    s->slice = 0;  // the pathway search takes a turn after every call of the descent
    s->seed = 7;
    return s;
}

struct ThreadsCase {
    const char* name;
    std::vector<std::string> targets;
};

class SatThreads : public ::testing::TestWithParam<std::tuple<ThreadsCase, int, bool>> {};

// The sides on threads of their own, or by turns on one, with the pathway search's turns or
// without, end the run with the index proven and a pathway that replays.
TEST_P(SatThreads, EndTheRunWithTheIndexProven) {
    const auto& [c, threads, searching] = GetParam();
    const auto state = prepared(c.targets, searching);
    RunContext ctx;
    {
        SAT_THREADS keep(ctx, state);
        keep.run(threads);
    }
    EXPECT_EQ(ctx.stopped, StopReason::none);
    const SAT_OUTCOME out = state->board.outcome();
    EXPECT_TRUE(out.optimal);
    EXPECT_EQ(out.lower, testing::exactAssemblyIndex(c.targets));
    EXPECT_TRUE(replays(c.targets, planOfParse(state->layout, out.best)));
}

INSTANTIATE_TEST_SUITE_P(
    Small, SatThreads,
    ::testing::Combine(::testing::Values(ThreadsCase{"abracadabra", {"ABRACADABRA"}},
                                         ThreadsCase{"run_of_15", {std::string(15, 'a')}},
                                         ThreadsCase{"two_targets", {"abcab", "cabc", "bcabca"}}),
                       ::testing::Values(1, 2), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_threads" +
               std::to_string(std::get<1>(info.param)) + (std::get<2>(info.param) ? "_searching" : "");
    });

// Long enough that no side ends the run within a few polls.
const std::vector<std::string> kLong{
    "tatacgccattcaataacaagccaattcgctgggtcaactcccagccagacgccccgttggcgctatacgc"
    "cattcaataacaagccaattcgctgggtcaactcccagccagacgccccgttggcgcgcattcaata"};

// Only the caller's thread asks whether to stop; a stop after any number of its polls ends the
// run with the best so far, and says so.
TEST(SatThreads, AStopEndsTheRunWithTheBestSoFar) {
    for (const int threads : {1, 2}) {
        for (int polls = 0; polls < 40; polls += 13) {
            const auto state = prepared(kLong, true);
            RunContext ctx;
            int left = polls;
            ctx.stopRequested = [&] { return --left < 0; };
            {
                SAT_THREADS keep(ctx, state);
                keep.run(threads);
            }
            const SAT_OUTCOME out = state->board.outcome();
            ASSERT_TRUE(state->board.over());
            // The other side may prove the optimum while the stop comes: then both hold.
            if (out.optimal) {
                ASSERT_TRUE(ctx.stopped == StopReason::none || ctx.stopped == StopReason::asked) << polls;
            } else {
                ASSERT_EQ(ctx.stopped, StopReason::asked) << polls;
            }
            ASSERT_LE(out.lower, parseJoins(state->layout, out.best));
            ASSERT_NO_THROW(planOfParse(state->layout, out.best));
        }
    }
}

struct Interrupted {};

TEST(SatThreads, WhatTheStopPollThrowsPassesOutOnceTheSidesAreEnded) {
    const auto state = prepared(kLong, false);
    RunContext ctx;
    int polls = 0;
    ctx.stopRequested = [&]() -> bool {
        if (++polls > 3) throw Interrupted{};
        return false;
    };
    {
        SAT_THREADS keep(ctx, state);
        EXPECT_THROW(keep.run(2), Interrupted);
    }
    EXPECT_TRUE(state->board.over());
}

// Where the caller takes leftovers, the state goes to it as the run ends, with the bytes it holds,
// instead of being freed before the run returns.
TEST(SatThreads, HandsTheStateToWhoeverTakesLeftovers) {
    const auto state = prepared(kLong, false);
    RunContext ctx;
    std::shared_ptr<void> taken;
    std::uint64_t takenBytes = 0;
    ctx.releaseLater = [&](std::shared_ptr<void> leftovers, std::uint64_t bytes) {
        taken = std::move(leftovers);
        takenBytes = bytes;
    };
    ctx.stopRequested = [] { return true; };
    {
        SAT_THREADS keep(ctx, state);
        keep.bytes = 12345;
        keep.run(2);
    }
    EXPECT_EQ(taken.get(), state.get());
    EXPECT_EQ(takenBytes, 12345u);
}

}  // namespace
}  // namespace motifloom
