/*
 * Tests the local pathway search in two ways. A seeded fuzz loop starts it from the best greedy
 * parse of small random target sets, lets it improve, and checks its join counts against the
 * parse, the replayed plan and the exact index. A parameterized suite starts it from the
 * one-byte-per-phrase parse of short texts and expects it to reach the exact index.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "index_GREEDY.h"
#include "index_LOCAL.h"
#include "index_ONCE.h"

namespace motifloom {
namespace {

using testing::replays;

// EXPECT_TRUE is non-fatal: if repeatedTexts reports failure, the test is marked failed but the
// texts, possibly empty, are still returned.
std::vector<REPEATED_TEXT> textsOf(const LAYOUT& layout) {
    RunContext ctx;
    std::vector<REPEATED_TEXT> texts;
    EXPECT_TRUE(repeatedTexts(layout, 1000000, ctx, texts));
    return texts;
}

// Whatever the seed: the set a parse reuses costs no more than the parse, the best only falls, and
// the best set's parse is a pathway of exactly its joins, never below the index.
TEST(PathwaySearch, BestIsAPathwayNoWorseThanItsStartForEverySeed) {
    std::mt19937 gen(17);
    for (int round = 0; round < 120; ++round) {
        // One to three targets of 0 to 8 bytes each, over an alphabet that cycles through 1 to 4
        // letters with the round, so round 5 draws only a and b.
        std::vector<std::string> targets(1 + gen() % 3);
        for (std::string& t : targets) {
            t.resize(gen() % 9);
            for (char& c : t) c = static_cast<char>('a' + gen() % (1 + round % 4));
        }
        // About one round in four adds a copy of the first target, so duplicate targets are
        // covered.
        if (gen() % 4 == 0) targets.push_back(targets.front());
        const LAYOUT layout(targets);
        // When every target is empty, such as {"", ""}, there is nothing to parse and the round is
        // skipped.
        if (layout.text.empty()) continue;
        RunContext ctx;
        PARSE greedy;
        bestGreedyParse(layout, ctx, greedy);
        const std::vector<REPEATED_TEXT> texts = textsOf(layout);
        PATHWAY_SEARCH search(layout, texts, round);
        search.startFrom(greedy);
        const std::uint64_t start = search.bestJoins();
        ASSERT_LE(start, parseJoins(layout, greedy)) << ::testing::PrintToString(targets);
        search.improve(2000);
        ASSERT_LE(search.bestJoins(), start);
        const PARSE best = search.bestParse();
        ASSERT_LE(parseJoins(layout, best), search.bestJoins());
        PLAN plan = planOfParse(layout, best);
        // Second builders are dropped before the replay check, so plan.size() counts each text
        // once when it is held against the index.
        buildEachOnce(targets, plan);
        ASSERT_TRUE(replays(targets, plan)) << ::testing::PrintToString(targets);
        ASSERT_GE(plan.size(), testing::exactAssemblyIndex(targets)) << ::testing::PrintToString(targets);
    }
}

struct ReachCase {
    const char* name;
    std::vector<std::string> targets;
};

class PathwaySearchReaches : public ::testing::TestWithParam<ReachCase> {};

// From no reuse at all, a few thousand moves find the index of short texts.
TEST_P(PathwaySearchReaches, TheIndexFromTheBytesAlone) {
    const std::vector<std::string>& targets = GetParam().targets;
    const LAYOUT layout(targets);
    const std::vector<REPEATED_TEXT> texts = textsOf(layout);
    // Seed 3 and 20000 moves; the start is the parse with no reuse, so its joins are the first
    // best.
    PATHWAY_SEARCH search(layout, texts, 3);
    search.startFrom(byteParse(layout));
    EXPECT_EQ(search.bestJoins(), parseJoins(layout, byteParse(layout)));
    search.improve(20000);
    EXPECT_EQ(search.bestJoins(), testing::exactAssemblyIndex(targets));
}

INSTANTIATE_TEST_SUITE_P(Short, PathwaySearchReaches,
                         ::testing::Values(ReachCase{"abracadabra", {"abracadabra"}},
                                           ReachCase{"doubling", {"aaaaaaaaaaaa"}},
                                           ReachCase{"a_target_inside_another", {"abcab", "xabcabx"}},
                                           ReachCase{"equal_targets", {"abcdab", "abcdab"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
