#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "depthFirst_REUSING.h"
#include "searching.h"

namespace motifloom {
namespace {

using testing::viewOf;

// Longer strings over few letters, where the bound skips much of the tree, children are visited
// out of list order and many pathways tie: the lines must match the plain search's.
TEST(SearchTuning, SkippingAndReorderingNeverChangeTheLines) {
    std::mt19937 gen(9090);
    Tuning plain = testing::allOff();
    plain.filterWay = FilterWay::direct;  // the same lists as the walk, sooner
    Tuning noOrder;
    noOrder.reusing.longestFirst = false;
    Tuning noBound;
    noBound.reusing.bound = false;
    for (int round = 0; round < 24; ++round) {
        std::string target(14 + gen() % 6, 'a');
        for (char& c : target) c = static_cast<char>('a' + gen() % (2 + round % 2));
        const std::uint64_t seed = gen();
        auto linesWith = [&](const Tuning& tuning) {
            std::vector<std::string> strings = {target};
            const RNA record(strings);
            RunContext ctx;
            ctx.seeds.runSeed = seed;
            ctx.tuning = tuning;
            return viewOf(depthFirstSearch(record, 10000000, 10000, 15, ctx).paths);
        };
        const auto reference = linesWith(plain);
        ASSERT_EQ(linesWith(Tuning{}), reference) << target;
        ASSERT_EQ(linesWith(noOrder), reference) << target;
        ASSERT_EQ(linesWith(noBound), reference) << target;
    }
}

// A state reached again once fully searched is answered from what it contributed, not filtered again.
TEST(ReusingSearch, AStateSearchedOnceIsNotFilteredAgain) {
    Tuning reusing;
    reusing.reusing = {false, false};
    const testing::TreeRun run = testing::searchTree(
        {"aa", "bb", "cc", "dd"},
        {{"aa|bb|cc|dd", {"aa", "bb"}}, {"bb|cc|dd", {"bb"}}, {"aa|cc|dd", {"aa"}}, {"cc|dd", {"dd", "cc"}}},
        reusing);
    for (const auto& [state, count] : run.calls) EXPECT_EQ(count, 1) << state;
    EXPECT_EQ(run.stats.cacheHits, 1U);  // "cc|dd" the second time; its children are never met again
}

}  // namespace
}  // namespace motifloom
