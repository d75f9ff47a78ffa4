#include <gtest/gtest.h>

#include "depthFirst_PLAIN.h"
#include "helpers.h"

namespace motifloom {
namespace {

TEST(SearchCache, AStateMetAgainIsNotFilteredAgain) {
    const testing::TreeRun run = testing::searchTree(
        {"aa", "bb", "cc", "dd"},
        {{"aa|bb|cc|dd", {"aa", "bb"}}, {"bb|cc|dd", {"bb"}}, {"aa|cc|dd", {"aa"}}, {"cc|dd", {"dd", "cc"}}});
    EXPECT_EQ(run.calls.at("cc|dd"), 1);
    EXPECT_EQ(run.stats.cacheHits, 3U);  // "cc|dd" once, then each of its two children
    for (const auto& [state, count] : run.calls) EXPECT_EQ(count, 1) << state;
}

}  // namespace
}  // namespace motifloom
