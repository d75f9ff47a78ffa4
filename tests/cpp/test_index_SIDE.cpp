#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "index_BOARD.h"
#include "index_ONCE.h"
#include "index_SIDE.h"

namespace motifloom {
namespace {

using testing::encodedModel;
using testing::replays;

// A side loaded with the whole model, on a board that starts from the bytes.
struct Loaded {
    explicit Loaded(const std::vector<std::string>& targets, bool crossingsUpFront = false)
        : layout(targets),
          model(encodedModel(layout, crossingsUpFront)),
          board(byteParse(layout), layout.target.size(), 0),
          side(SAT_SIDE::kDescent, model, board) {
        side.load(model.clauses.lits, model.clauses.lits.size(), model.clauses.vars);
    }

    LAYOUT layout;
    SAT_MODEL model;
    SAT_BOARD board;
    SAT_SIDE side;
};

// Asks for a parse with fewer joins than the best, through a count over the cuts, until there is
// none: the best the side offered is then the index.
std::uint64_t descend(Loaded& s) {
    CLAUSES made;
    made.vars = s.model.clauses.vars;
    COUNT count(s.model.cutLiterals());
    RunContext steps;
    count.widen(s.board.bestJoins() - s.model.forced, made, steps);
    s.side.load(made, steps);
    for (;;) {
        const std::uint64_t best = s.board.bestJoins();
        if (best == s.model.forced) return best;
        s.side.assume(-count.outputs()[best - s.model.forced - 1]);
        if (s.side.solve(1 << 20) != 10) return best;
        // A model whose sources cross is no pathway: it is forbidden, and the same asked again.
        if (!s.side.forbidCrossings()) s.side.takeModel();
    }
}

struct SideCase {
    const char* name;
    std::vector<std::string> targets;
};

class SideModels : public ::testing::TestWithParam<SideCase> {};

// With crossings left to the models, a side forbids those its models show and offers the board
// only parses that are pathways: the fewest it reaches is the index.
TEST_P(SideModels, OffersOnlyPathwaysAndReachesTheIndex) {
    const std::vector<std::string>& targets = GetParam().targets;
    Loaded s(targets);
    EXPECT_EQ(descend(s), testing::exactAssemblyIndex(targets));
    PLAN plan = planOfParse(s.layout, s.board.outcome().best);
    buildEachOnce(targets, plan);
    EXPECT_TRUE(replays(targets, plan));
}

INSTANTIATE_TEST_SUITE_P(Small, SideModels,
                         ::testing::Values(SideCase{"abracadabra", {"ABRACADABRA"}},
                                           SideCase{"crossing_sources", {"abcbcdabcd"}},
                                           SideCase{"two_targets", {"abcab", "cabc"}},
                                           SideCase{"one_letter", {"aaaaaaa"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Crossings one side finds reach the other through the board: once it has taken them, its models
// never show them again.
TEST(SatSide, TakesTheCrossingsTheOtherFound) {
    const std::vector<std::string> targets{"abcbcdabcd"};
    const LAYOUT layout(targets);
    const SAT_MODEL model = encodedModel(layout, false);
    SAT_BOARD board(byteParse(layout), 1, 0);
    SAT_SIDE climb(SAT_SIDE::kClimb, model, board), descent(SAT_SIDE::kDescent, model, board);
    for (SAT_SIDE* side : {&climb, &descent})
        side->load(model.clauses.lits, model.clauses.lits.size(), model.clauses.vars);
    // Models that keep every reuse and source they can: those cross.
    std::vector<int> wanted;
    for (const REPEATED_TEXT& g : model.texts) {
        for (int v : g.reuse) {
            if (v != 0) wanted.push_back(v);
        }
    }
    auto crossingFrom = [&](SAT_SIDE& side) {
        for (int round = 0; round < 50; ++round) {
            for (int v : wanted) side.phase(v);
            if (side.solve(1 << 20) != 10) return false;
            if (side.forbidCrossings()) return true;
        }
        return false;
    };
    ASSERT_TRUE(crossingFrom(climb));
    const std::vector<std::pair<int, int>> found = board.crossingsFor(SAT_SIDE::kDescent);
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(board.crossingsFor(SAT_SIDE::kClimb).empty());  // a side is not told its own
    // The board told the descent already: share them again for it to take.
    board.shareCrossings(SAT_SIDE::kClimb, found);
    descent.takeCrossings();
    for (int round = 0; round < 20 && crossingFrom(descent); ++round) {
        for (const auto& pair : board.crossingsFor(SAT_SIDE::kClimb))
            EXPECT_EQ(std::find(found.begin(), found.end(), pair), found.end());
    }
}

// A call that fails under assumptions names the ones it needed: assumed alone, they fail too.
TEST(SatSide, NamesTheAssumptionsACallFailedOn) {
    Loaded s({"abababab"});
    const std::vector<int> cuts = s.model.cutLiterals();
    ASSERT_FALSE(cuts.empty());
    for (int l : cuts) s.side.assume(-l);
    ASSERT_EQ(s.side.solve(1 << 20), 20);
    const std::vector<int> failed = s.side.failed(cuts);
    ASSERT_FALSE(failed.empty());
    EXPECT_LE(failed.size(), cuts.size());
    for (int l : failed) s.side.assume(-l);
    EXPECT_EQ(s.side.solve(1 << 20), 20);
}

TEST(SatSide, AnEndedRunHaltsTheCall) {
    Loaded s({"abcabcabc"});
    s.board.end();
    EXPECT_THROW(s.side.solve(1 << 20), Halted);
    SAT_SIDE late(SAT_SIDE::kClimb, s.model, s.board);
    EXPECT_THROW(late.load(s.model.clauses.lits, s.model.clauses.lits.size(), s.model.clauses.vars), Halted);
}

}  // namespace
}  // namespace motifloom
