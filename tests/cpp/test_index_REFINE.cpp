#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "index_GREEDY.h"
#include "index_ONCE.h"
#include "index_REFINE.h"
#include "search_check.h"

namespace motifloom {

// Each kind of move on its own, left open for the test to keep or take back.
struct RefineProbe {
    static bool move(REFINE& search, MoveKind kind) {
        switch (kind) {
            case MoveKind::span:
                return search.addSpan();
            case MoveKind::repeat:
                return search.addRepeat();
            case MoveKind::drop:
                return search.dropOne();
            default:
                return search.shiftOne();  // a shift or a stretch, as it draws
        }
    }
    static MoveKind made(const REFINE& search) { return search.made_; }
    static REUSES& set(REFINE& search) { return search.reuses_; }
};

namespace {

using fuzzing::setProblem;
using fuzzing::stateOf;
using testing::replays;

std::string shownKind(MoveKind kind) {
    static const char* const names[] = {"span", "repeat", "drop", "shift", "stretch"};
    return names[static_cast<int>(kind)];
}

// Every kind of move over random sequences of moves, each made twice from the same state: taken
// back, the set is the very one before it; kept, it is what a re-parse from scratch says, as it
// is between the move and either. The sequence goes on from either, so that later moves meet sets
// that undos left behind too.
TEST(RefineMoves, EachKindTakenBackOrKeptAgreesWithAReparseFromScratch) {
    std::mt19937 gen(29);
    std::uint64_t made[5][2] = {};  // kind, joins fell
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> targets(1 + gen() % 3);
        const std::string unit = round % 2 == 0 ? "abcab" : "aab";
        for (std::string& t : targets) {
            t.resize(gen() % 70);
            // Near-repeats of a short unit, or random letters of a small alphabet.
            for (std::size_t k = 0; k < t.size(); ++k)
                t[k] =
                    gen() % 6 != 0 ? unit[k % unit.size()] : static_cast<char>('a' + gen() % (1 + round % 4));
        }
        const LAYOUT layout(targets);
        if (layout.text.size() < 2) continue;
        RunContext ctx;
        const SUFFIX suffix = suffixOf(layout, ctx);
        std::optional<REFINE> search;
        search.emplace(layout, suffix, gen());
        if (round % 3 == 0) {
            search->startFrom(byteParse(layout));
        } else {
            PARSE greedy;
            bestGreedyParse(layout, ctx, greedy);
            search->startFrom(greedy);
        }
        for (int step = 0; step < 40; ++step) {
            const auto kind = static_cast<MoveKind>(gen() % 4);
            const fuzzing::SET_STATE before = stateOf(RefineProbe::set(*search));
            REFINE undone = *search;  // the same draws to come: the same move
            // At times a drop first, in the same change: a text may then leave and come back in one.
            if (gen() % 3 == 0) {
                ASSERT_EQ(RefineProbe::move(*search, MoveKind::drop),
                          RefineProbe::move(undone, MoveKind::drop));
            }
            const bool moved = RefineProbe::move(*search, kind);
            ASSERT_EQ(RefineProbe::move(undone, kind), moved);
            const MoveKind what = RefineProbe::made(*search);
            const std::string where =
                ::testing::PrintToString(targets) + " step " + std::to_string(step) + " " + shownKind(what);
            ASSERT_EQ(setProblem(RefineProbe::set(*search)), "") << where;
            RefineProbe::set(undone).undo();
            ASSERT_EQ(setProblem(RefineProbe::set(undone)), "") << where;
            ASSERT_TRUE(stateOf(RefineProbe::set(undone)) == before) << where;
            RefineProbe::set(*search).keep();
            ASSERT_EQ(setProblem(RefineProbe::set(*search)), "") << where;
            if (moved) ++made[static_cast<int>(what)][search->joins() < before.joins ? 1 : 0];
            if (gen() % 3 == 0) search.emplace(undone);
        }
    }
    // Every kind was met, and every kind that adds found a better set at times.
    for (MoveKind kind :
         {MoveKind::span, MoveKind::repeat, MoveKind::drop, MoveKind::shift, MoveKind::stretch}) {
        const auto k = static_cast<int>(kind);
        EXPECT_GT(made[k][0] + made[k][1], 0u) << shownKind(kind);
        if (kind != MoveKind::drop) {
            EXPECT_GT(made[k][1], 0u) << shownKind(kind);
        }
    }
}

// The check the fuzz target makes after every move of improve(): it sees moves kept and taken
// back of every kind and finds nothing wrong, and the search then goes as it goes unwatched.
TEST(RefineMoves, WatchedMovesFindNothingAndChangeNothing) {
    const std::vector<std::string> targets{"abracadabra abracadabra cadabra", "abrac cadab abra"};
    const LAYOUT layout(targets);
    RunContext ctx;
    const SUFFIX suffix = suffixOf(layout, ctx);
    REFINE plain(layout, suffix, 11), watched(layout, suffix, 11);
    plain.startFrom(byteParse(layout));
    watched.startFrom(byteParse(layout));
    plain.improve(600);
    {
        const fuzzing::CHECK_MOVES check;
        watched.improve(600);
        EXPECT_EQ(check.problem(), "");
        for (MoveKind kind : {MoveKind::span, MoveKind::repeat, MoveKind::drop, MoveKind::shift}) {
            EXPECT_GT(check.seen(kind, true), 0u) << shownKind(kind);
            EXPECT_GT(check.seen(kind, false), 0u) << shownKind(kind);
        }
    }
    EXPECT_EQ(watched.joins(), plain.joins());
    EXPECT_TRUE(stateOf(RefineProbe::set(watched)) == stateOf(RefineProbe::set(plain)));
}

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
