#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "helpers.h"
#include "index_BOARD.h"
#include "index_CLIMB.h"
#include "index_LOWER.h"
#include "index_ONCE.h"

namespace motifloom {
namespace {

using testing::encodedModel;
using testing::replays;

// The climb alone over `targets`, from the copy parse's cores when `seeded`, until the board is
// over. Each bound it proves on the way is checked against `index` as it comes.
SAT_OUTCOME climbAlone(const std::vector<std::string>& targets, bool seeded, std::uint64_t index) {
    const LAYOUT layout(targets);
    const SAT_MODEL model = encodedModel(layout, true);
    SAT_BOARD board(byteParse(layout), layout.target.size(), 0);
    RunContext ctx;
    std::vector<std::vector<int>> seeds;
    if (seeded) seeds = coresOfSpans(model, uncopiedSpans(layout, ctx));
    const std::uint64_t cost = model.forced + seeds.size();
    board.raise(cost, false);  // every parse cuts there and in each seed: the run starts from that
    SAT_CLIMB climb(model, board, model.clauses.vars, cost, model.cutLiterals());
    climb.side().load(model.clauses.lits, model.clauses.lits.size(), model.clauses.vars);
    climb.start(std::move(seeds));
    std::uint64_t last = 0;
    try {
        for (int step = 0; !board.over(); ++step) {
            if (step == 1000) {
                ADD_FAILURE() << "no end: " << ::testing::PrintToString(targets);
                break;
            }
            climb.step(1 << 20);
            const std::uint64_t lower = board.outcome().lower;
            EXPECT_GE(lower, last);
            EXPECT_LE(lower, index);
            last = lower;
        }
    } catch (const Halted&) {
    }
    SAT_OUTCOME out = board.outcome();
    // Each core proves one join more than what the climb started from, no more and no less.
    EXPECT_EQ(out.stats.cores, index - cost);
    return out;
}

// On its own the climb proves the index: its bound rises a join a core and never passes it, and
// the model it ends with is a pathway that takes exactly that many joins.
class ClimbAlone : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(ClimbAlone, ProvesTheIndexAJoinACore) {
    const auto [letters, seeded] = GetParam();
    std::mt19937 gen(300 + letters);
    for (int round = 0; round < 25; ++round) {
        std::vector<std::string> targets(1 + gen() % 2);
        for (std::string& t : targets) {
            t.resize(gen() % 10);
            for (char& ch : t) ch = static_cast<char>('a' + gen() % letters);
        }
        const std::uint64_t index = testing::searchedIndex(targets, 1);
        const SAT_OUTCOME out = climbAlone(targets, seeded, index);
        ASSERT_TRUE(out.optimal) << ::testing::PrintToString(targets);
        ASSERT_EQ(out.lower, index) << ::testing::PrintToString(targets);
        const LAYOUT layout(targets);
        ASSERT_EQ(parseJoins(layout, out.best), index);
        ASSERT_TRUE(replays(targets, planOfParse(layout, out.best)));
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, ClimbAlone,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_letters" +
                                    (std::get<1>(info.param) ? "_seeded" : "");
                         });

// Runs need the shortest addition chain of their length, which no copy parse sees: the climb's
// counts find it (15 = 1, 2, 3, 6, 12, 15), and the copy parse's cores are only where it starts.
TEST(SatClimb, ProvesAnAdditionChainBeyondTheCopyBound) {
    const std::vector<std::string> targets{std::string(15, 'a')};
    RunContext ctx;
    EXPECT_LT(copyLowerBound(LAYOUT(targets), ctx), 5u);
    const SAT_OUTCOME out = climbAlone(targets, true, 5);
    EXPECT_TRUE(out.optimal);
    EXPECT_EQ(out.lower, 5u);
}

}  // namespace
}  // namespace motifloom
