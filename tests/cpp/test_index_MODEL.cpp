#include <gtest/gtest.h>

#include <algorithm>
#include <cadical.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "helpers.h"
#include "index_MODEL.h"
#include "index_ONCE.h"
#include "oracle.h"

namespace motifloom {
namespace {

using testing::replays;

struct ModelCase {
    const char* name;
    std::vector<std::string> targets;
};

class SatModelModels : public ::testing::TestWithParam<ModelCase> {};

// Every model of a small input's encoding, with every crossing said up front, describes a parse
// whose joins are its cuts and whose plan replays; the fewest joins among them is the index.
TEST_P(SatModelModels, EveryModelIsAPathwayAndTheBestIsTheIndex) {
    const std::vector<std::string>& targets = GetParam().targets;
    const LAYOUT layout(targets);
    RunContext ctx;
    SAT_MODEL model;
    ASSERT_TRUE(shapeModel(layout, 1000000, ctx, model));
    encodeModel(model, ctx);
    forbidCrossingsUpFront(model, 1000000, ctx);

    CaDiCaL::Solver solver;
    for (int l : model.clauses.lits) solver.add(l);
    // Models differ where it matters in their cuts and reuses: a source nothing reuses is free.
    std::vector<int> shown = model.cutLiterals();
    for (const REPEATED_TEXT& g : model.texts) {
        for (int v : g.reuse) {
            if (v != 0) shown.push_back(v);
        }
    }
    const VALUE_OF value = [&](int v) { return solver.val(v); };
    std::uint64_t fewest = UINT64_MAX;
    int models = 0;
    for (; solver.solve() == 10; ++models) {
        ASSERT_LT(models, 200000);
        ASSERT_TRUE(crossingSources(model, value).empty());
        const PARSE parse = decodeParse(model, value);
        std::uint64_t cuts = model.forced;
        for (int c : model.cutLiterals()) cuts += value(c) > 0;
        ASSERT_EQ(parseJoins(layout, parse), cuts);
        // A model that is not the best may build a text at two places, as a greedy pathway may:
        // the engine builds it once, which leaves a pathway with no more joins.
        PLAN plan = planOfParse(layout, parse);
        buildEachOnce(targets, plan);
        ASSERT_TRUE(replays(targets, plan));
        ASSERT_LE(plan.size(), cuts);
        fewest = std::min(fewest, cuts);
        std::vector<int> other;
        for (int v : shown) other.push_back(value(v) > 0 ? -v : v);
        for (int l : other) solver.add(l);
        solver.add(0);
    }
    EXPECT_GT(models, 0);
    EXPECT_EQ(fewest, testing::exactAssemblyIndex(targets));
}

INSTANTIATE_TEST_SUITE_P(
    Small, SatModelModels,
    ::testing::Values(ModelCase{"no_repeat", {"abcd"}}, ModelCase{"one_letter", {"aaaaaaa"}},
                      ModelCase{"nested_repeats", {"abababab"}}, ModelCase{"two_targets", {"abcab", "cabc"}},
                      ModelCase{"crossing_sources", {"abcbcdabcd"}},
                      ModelCase{"a_long_repeat_said_through_chains", {"abcdefghxabcdefgh"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SatModel, PhasesOfAParseDecodeBackToIt) {
    const std::vector<std::string> targets = {"abcabcxabc"};
    const LAYOUT layout(targets);
    RunContext ctx;
    SAT_MODEL model;
    ASSERT_TRUE(shapeModel(layout, 1000000, ctx, model));
    encodeModel(model, ctx);
    // abc, then a reuse of it, x, and a reuse again: sources at 0.
    const PARSE parse = {{0, 1, kNoSource}, {1, 2, kNoSource}, {2, 3, kNoSource},
                         {3, 6, 0},         {6, 7, kNoSource}, {7, 10, 0}};
    const std::vector<int> phases = phasesOf(model, parse);
    const VALUE_OF value = [&](int v) {
        return std::find(phases.begin(), phases.end(), v) != phases.end() ? 1 : -1;
    };
    const PARSE back = decodeParse(model, value);
    ASSERT_EQ(back.size(), parse.size());
    for (std::size_t k = 0; k < parse.size(); ++k) {
        EXPECT_EQ(back[k].start, parse[k].start);
        EXPECT_EQ(back[k].source, parse[k].source);
    }
}

TEST(SatModel, GivesUpPastItsCap) {
    const LAYOUT layout(std::vector<std::string>{"abababababababab"});
    RunContext ctx;
    SAT_MODEL model;
    EXPECT_FALSE(shapeModel(layout, 20, ctx, model));
}

}  // namespace
}  // namespace motifloom
