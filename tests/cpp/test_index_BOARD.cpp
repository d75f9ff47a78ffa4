/*
 * These tests exercise the board that a run's searches share. It starts from a parse and a lower
 * bound, takes better parses through offer and higher bounds through raise or noteCore, and is
 * over once the bound meets the best's joins or end is called. The tests check when it is over,
 * what its outcome reports, how crossings pass between two sides, when a watcher given through
 * tell hears of changes, and that end keeps its first error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "index_BOARD.h"

namespace motifloom {
namespace {

// A parse of `joins` joins for one target: the board only counts its phrases.
PARSE parseOf(std::uint64_t joins) {
    // joins+1 one-byte phrases [k, k+1), so parseOf(5) has six phrases, which the board counts as
    // 5 joins.
    PARSE parse(joins + 1);
    for (std::uint64_t k = 0; k < parse.size(); ++k) parse[k] = {k, k + 1, kNoSource};
    return parse;
}

TEST(SatBoard, IsOverAtOnceWhenTheStartMeetsTheBound) {
    // The starting bound of 7 already passes the parse's 5 joins, so the board is over on
    // construction; no solver raised it, so the outcome is optimal but not solverProved.
    SAT_BOARD board(parseOf(5), 1, 7);
    EXPECT_TRUE(board.over());
    const SAT_OUTCOME out = board.outcome();
    EXPECT_TRUE(out.optimal);
    EXPECT_FALSE(out.solverProved);
    EXPECT_EQ(out.lower, 5u);  // a bound never passes the best
}

struct MeetCase {
    const char* name;
    bool byOffer;   // the best comes down to the bound, or the bound up to the best
    bool bySolver;  // for a raise: the solver proved it
    bool solverProved;
};

class SatBoardMeets : public ::testing::TestWithParam<MeetCase> {};

TEST_P(SatBoardMeets, EndsTheRunAsOptimal) {
    const MeetCase& c = GetParam();
    SAT_BOARD board(parseOf(10), 1, 4);
    // 6 is still under the best of 10, so raise reports that the run goes on.
    EXPECT_FALSE(board.raise(6, true));
    board.offer(parseOf(12));  // worse: counted, not taken
    EXPECT_EQ(board.bestJoins(), 10u);
    // While the run is open this gives the best's joins; once it is over it gives nullopt.
    EXPECT_EQ(board.bestWhileOpen(), 10u);
    EXPECT_FALSE(board.over());
    if (c.byOffer) {
        // 6 joins meets the bound of 6 raised above.
        board.offer(parseOf(6));
    } else {
        // A bound of 15 passes the best of 10, so the outcome's lower is held at 10, the best's
        // joins.
        EXPECT_TRUE(board.raise(15, c.bySolver));
    }
    EXPECT_TRUE(board.over());
    // A zero wait returns true at once because the run has already ended.
    EXPECT_TRUE(board.waitEnded(std::chrono::milliseconds(0)));
    EXPECT_EQ(board.bestWhileOpen(), std::nullopt);
    const SAT_OUTCOME out = board.outcome();
    EXPECT_TRUE(out.optimal);
    EXPECT_EQ(out.solverProved, c.solverProved);
    EXPECT_EQ(out.lower, out.best.size() - 1);
    // Every offered parse is counted, the worse 12-join one included, plus the 6-join one when it
    // is offered.
    EXPECT_EQ(out.stats.models, c.byOffer ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, SatBoardMeets,
                         ::testing::Values(MeetCase{"a_parse_meets_the_bound", true, false, false},
                                           MeetCase{"the_solver_meets_the_parse", false, true, true},
                                           MeetCase{"a_bound_from_elsewhere_meets_the_parse", false, false,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SatBoard, ACoreRaisesTheBoundAsTheSolversProof) {
    SAT_BOARD board(parseOf(3), 1, 1);
    // Each core raises the bound: 2 is still under the best of 3, and 3 then meets it.
    board.noteCore(2);
    EXPECT_FALSE(board.over());
    board.noteCore(3);
    const SAT_OUTCOME out = board.outcome();
    EXPECT_TRUE(out.optimal && out.solverProved);
    EXPECT_EQ(out.stats.cores, 2u);
}

TEST(SatBoard, PassesEachSidesCrossingsToTheOtherOnce) {
    SAT_BOARD board(parseOf(3), 1, 0);
    // A side's shared pairs are kept for the other side. crossingsFor hands them over and empties
    // them, so each second call is empty, and each share counts as one round.
    board.shareCrossings(0, {{1, 2}, {3, 4}});
    board.shareCrossings(1, {{5, 6}});
    EXPECT_EQ(board.crossingsFor(1), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(board.crossingsFor(0), (std::vector<std::pair<int, int>>{{5, 6}}));
    EXPECT_TRUE(board.crossingsFor(0).empty());
    EXPECT_TRUE(board.crossingsFor(1).empty());
    EXPECT_EQ(board.outcome().stats.crossRounds, 2u);
}

// Whoever watches hears of each better pathway and bound, and of nothing once the run has ended.
TEST(SatBoard, TellsOfImprovementsOnlyWhileTheRunGoesOn) {
    SAT_BOARD board(parseOf(9), 1, 2);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    // The watcher gets the best's joins and the bound after each improvement: the offer of 8 is
    // heard with bound 2, the raise to 5 with joins 8.
    board.tell([&](std::uint64_t joins, std::uint64_t lower) { heard.emplace_back(joins, lower); });
    board.offer(parseOf(8));
    board.offer(parseOf(8));  // no better: not told
    board.raise(5, true);
    board.raise(4, true);  // no higher: not told
    board.end();
    board.offer(parseOf(7));
    board.raise(6, true);
    EXPECT_EQ(heard, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{8, 2}, {8, 5}}));
}

TEST(SatBoard, EndingWithAnErrorKeepsTheFirst) {
    SAT_BOARD board(parseOf(3), 1, 0);
    board.end(std::make_exception_ptr(std::runtime_error("first")));
    board.end(std::make_exception_ptr(std::runtime_error("second")));
    // A later end, with or without an error, keeps the first error; the bound of 0 is under the 3
    // joins, so the outcome is not optimal.
    board.end();
    EXPECT_TRUE(board.over());
    EXPECT_FALSE(board.outcome().optimal);
    try {
        std::rethrow_exception(board.error());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

}  // namespace
}  // namespace motifloom
