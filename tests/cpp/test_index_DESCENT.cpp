#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "index_BOARD.h"
#include "index_DESCENT.h"
#include "index_GREEDY.h"
#include "index_ONCE.h"

namespace motifloom {
namespace {

using testing::encodedModel;
using testing::replays;

// A descent alone over `targets` from `start`: with the count over all cuts (`counted`), or with
// windows that each count their own cuts.
struct Descending {
    Descending(const std::vector<std::string>& targets, const PARSE& start, bool counted)
        : layout(targets), model(encodedModel(layout, true)), board(start, layout.target.size(), 0) {
        board.raise(model.forced, false);  // every parse cuts there: the run starts from that
        std::vector<int> atLeast;
        if (counted) {
            COUNT all(model.cutLiterals());
            RunContext steps;
            all.widen(board.bestJoins() - model.forced, model.clauses, steps);
            atLeast = all.outputs();
        }
        descent =
            std::make_unique<SAT_DESCENT>(model, board, model.clauses.vars, std::move(atLeast), 1000000);
        if (board.over()) return;  // the forced cuts alone prove the start: nothing to descend
        descent->side().load(model.clauses.lits, model.clauses.lits.size(), model.clauses.vars);
        descent->rephase(phasesOf(model, start));
    }

    LAYOUT layout;
    SAT_MODEL model;
    SAT_BOARD board;
    std::unique_ptr<SAT_DESCENT> descent;
};

std::vector<std::string> randomTargets(std::mt19937& gen, int letters, std::size_t longest) {
    std::vector<std::string> targets(1 + gen() % 2);
    for (std::string& t : targets) {
        t.resize(gen() % (longest + 1));
        for (char& ch : t) ch = static_cast<char>('a' + gen() % letters);
    }
    return targets;
}

// With the count over all cuts, calls that each find fewer joins end in one that finds none, which
// proves the best optimal: the index, on a pathway that replays. Between calls, other work gets
// its turn.
TEST(SatDescent, WithTheCountItProvesTheIndex) {
    std::mt19937 gen(71);
    for (int round = 0; round < 60; ++round) {
        const std::vector<std::string> targets = randomTargets(gen, 1 + round % 3, 10);
        const LAYOUT layout(targets);
        Descending d(targets, byteParse(layout), true);
        std::uint64_t pauses = 0;
        d.descent->between([&] { ++pauses; });
        try {
            while (d.descent->step(1 << 20) == 10) {
            }
        } catch (const Halted&) {
        }
        const SAT_OUTCOME out = d.board.outcome();
        ASSERT_TRUE(out.optimal);
        ASSERT_EQ(out.lower, testing::searchedIndex(targets, 1)) << ::testing::PrintToString(targets);
        ASSERT_TRUE(replays(targets, planOfParse(layout, out.best)));
        ASSERT_EQ(pauses, out.stats.solves);
    }
}

// Without it, windows that keep the best's cuts outside them only ever lower the best, each
// better parse a pathway; a window as wide as a short input sees all of it, so its sweeps end at
// the index, from the greedy's pathway or from the bytes.
TEST(SatDescent, WindowsOnlyEverLowerTheBest) {
    std::mt19937 gen(72);
    for (int round = 0; round < 40; ++round) {
        const std::vector<std::string> targets = randomTargets(gen, 1 + round % 3, 12);
        const LAYOUT layout(targets);
        RunContext ctx;
        for (const PARSE& start : {byteParse(layout), greedyParse(layout, ctx)}) {
            Descending d(targets, start, false);
            ASSERT_FALSE(d.descent->counted());
            std::vector<std::uint64_t> seen{d.board.bestJoins()};
            d.descent->between([&] {
                const std::uint64_t best = d.board.bestJoins();
                EXPECT_LE(best, seen.back());
                seen.push_back(best);
            });
            try {
                d.descent->sweepRound();
            } catch (const Halted&) {
            }
            const SAT_OUTCOME out = d.board.outcome();
            ASSERT_EQ(parseJoins(layout, out.best), testing::searchedIndex(targets, 1))
                << ::testing::PrintToString(targets);
            PLAN plan = planOfParse(layout, out.best);
            buildEachOnce(targets, plan);
            ASSERT_TRUE(replays(targets, plan));
            ASSERT_FALSE(out.solverProved);  // windows never prove
        }
    }
}

}  // namespace
}  // namespace motifloom
