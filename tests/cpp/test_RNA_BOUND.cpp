#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RNA_BOUND.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;

TEST(SearchLowerBound, NeverExceedsTheOracle) {
    std::mt19937 gen(4242);
    for (int round = 0; round < 300; ++round) {
        const auto targets = testing::randomTargets(gen, 1 + gen() % 3, 8, 1 + gen() % 4);
        std::vector<std::string> strings = targets;
        const RNA record(strings);
        ASSERT_LE(lowerBound(record), testing::exactAssemblyIndex(targets)) << record.seq;
    }
    EXPECT_EQ(lowerBound(recordOf({std::string(16, 'a')})), 4U);
    EXPECT_EQ(lowerBound(recordOf({"abcab", "ca"})), 3U);
    // aaaa takes two joins, and bb and cc, not inside it, one each.
    EXPECT_EQ(lowerBound(recordOf({"aaaa", "bb", "cc"})), 4U);
    // A run of n letters takes exactly the shortest addition chain for n, and the bound finds it.
    const std::uint64_t chain[] = {1, 2, 2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 5, 4, 5,
                                   5, 6, 5, 6, 6, 6, 5, 6, 6, 6, 6, 7, 6, 7, 5};
    for (std::size_t n = 2; n <= 32; ++n) {
        EXPECT_EQ(lowerBound(recordOf({std::string(n, 'a')})), chain[n - 2]) << n;
    }
}

// Stopped part way, the bound is still a bound, not an exception: the caller reports it.
TEST(SearchLowerBound, AskedToStopItReturnsTheBoundFoundSoFar) {
    std::vector<std::string> words;
    std::mt19937 gen(17);
    for (int k = 0; k < 300; ++k) {
        std::string word(5, 'a');
        for (char& c : word) c = static_cast<char>('a' + gen() % 9);
        words.push_back(word);
    }
    const RNA record = recordOf(words);
    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    std::uint64_t partial = 0;
    ASSERT_NO_THROW(partial = lowerBound(record, ctx));
    EXPECT_EQ(ctx.stopped, StopReason::asked);
    EXPECT_GT(partial, 0U);
    EXPECT_LE(partial, lowerBound(record));
}

}  // namespace
}  // namespace motifloom
