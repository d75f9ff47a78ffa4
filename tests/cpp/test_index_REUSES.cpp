#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "index_ONCE.h"
#include "index_REUSES.h"

namespace motifloom {
namespace {

using testing::replays;

// The set as places and lengths, to build it again from scratch.
std::vector<std::pair<std::uint64_t, std::uint64_t>> setOf(const REUSES& r) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> set;
    for (std::uint32_t id : r.chosen()) set.emplace_back(r.place(id), r.length(id));
    return set;
}

// After every change, kept or taken back: the counts are those of the parses, the pathway has
// exactly the joins counted and replays, a change taken back leaves the very same pathway, and
// the same set parsed from scratch takes no more joins than the local re-parses left.
TEST(Reuses, EveryChangeKeepsAPathwayOfItsJoinsAndUndoRestoresIt) {
    std::mt19937 gen(5);
    for (int round = 0; round < 150; ++round) {
        std::vector<std::string> targets(1 + gen() % 3);
        for (std::string& t : targets) {
            t.resize(gen() % 40);
            for (char& c : t) c = static_cast<char>('a' + gen() % (1 + round % 3));
        }
        if (gen() % 3 == 0) targets.push_back(targets.front());
        const LAYOUT layout(targets);
        if (layout.text.empty()) continue;
        RunContext ctx;
        const SUFFIX suffix = suffixOf(layout, ctx);
        REUSES r(layout, suffix);
        ASSERT_EQ(r.joins(), parseJoins(layout, byteParse(layout)));
        for (int step = 0; step < 60; ++step) {
            const std::uint64_t joins = r.joins();
            const PARSE before = r.parse();
            // A change is a drop, an add, or a drop then an add, as a shift of a text makes.
            const std::uint32_t kind = gen() % 3;
            if (kind != 1 && !r.chosen().empty()) r.drop(r.chosen()[gen() % r.chosen().size()]);
            if (kind != 0) {
                const std::uint64_t pos = gen() % layout.text.size();
                const std::uint64_t room = targetEnd(layout, pos) - pos;
                if (room >= 2) r.add(pos, 2 + gen() % (room - 1));
            }
            ASSERT_TRUE(r.consistent()) << ::testing::PrintToString(targets) << " step " << step;
            const PARSE now = r.parse();
            ASSERT_EQ(parseJoins(layout, now), r.joins());
            PLAN plan = planOfParse(layout, now);
            buildEachOnce(targets, plan);
            ASSERT_TRUE(replays(targets, plan)) << ::testing::PrintToString(targets);
            if (gen() % 2 == 0) {
                r.undo();
                ASSERT_TRUE(r.consistent());
                ASSERT_EQ(r.joins(), joins);
                const PARSE again = r.parse();
                ASSERT_EQ(again.size(), before.size());
                for (std::size_t k = 0; k < again.size(); ++k) {
                    ASSERT_EQ(again[k].start, before[k].start);
                    ASSERT_EQ(again[k].source, before[k].source);
                }
            } else {
                r.keep();
            }
        }
        REUSES fresh(layout, suffix);
        fresh.reset(setOf(r));
        ASSERT_TRUE(fresh.consistent());
        EXPECT_LE(fresh.joins(), r.joins()) << ::testing::PrintToString(targets);
    }
}

struct SetCase {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> set;  // places and lengths in the laid text
    std::uint64_t joins;
};

class ReusesOfASet : public ::testing::TestWithParam<SetCase> {};

// A set's joins by hand: targets and texts parsed into the fewest phrases, less one each; a text
// that nothing uses leaves the set.
TEST_P(ReusesOfASet, TakesTheJoinsOfItsFewestPhrases) {
    const SetCase& c = GetParam();
    const LAYOUT layout(c.targets);
    RunContext ctx;
    const SUFFIX suffix = suffixOf(layout, ctx);
    REUSES r(layout, suffix);
    r.reset(c.set);
    EXPECT_TRUE(r.consistent());
    EXPECT_EQ(r.joins(), c.joins);
    // Added one at a time, each re-parsed locally, they come to the same here.
    REUSES oneByOne(layout, suffix);
    for (const auto& [pos, len] : c.set) {
        oneByOne.add(pos, len);
        oneByOne.keep();
    }
    EXPECT_EQ(oneByOne.joins(), c.joins);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ReusesOfASet,
    ::testing::Values(
        // ABRA built in 3, the target ABRA C ADABRA... as ABRA + C + A + D + ABRA: 4 joins.
        SetCase{"abracadabra", {"abracadabra"}, {{0, 4}}, 7},
        // "ab" then "abab" from it: 1 + 1, and the target is two "abab": 1.
        SetCase{"nested", {"abababab"}, {{0, 2}, {0, 4}}, 3},
        // "bc" serves only inside "abc": 1 + 1, and the target's five phrases 4.
        SetCase{"a_text_inside_another", {"abcxabcyabc"}, {{1, 2}, {0, 3}}, 1 + 1 + 4},
        // A text that no parse takes costs nothing: "ba" loses to "ab" everywhere.
        SetCase{"unused_text_leaves", {"ababab"}, {{0, 2}, {1, 2}}, 1 + 2},
        SetCase{"across_targets", {"xyzw", "wxyz"}, {{0, 3}}, 2 + 1 + 1},
        SetCase{"no_repeat_no_text", {"abcd"}, {{0, 2}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
