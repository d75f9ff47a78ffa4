#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "filter_ORDER.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;
using Positions = std::vector<std::uint64_t>;

TEST(CandidateOrder, ASeededRunShufflesTheSameWayEveryTime) {
    const RNA rna = recordOf({"abcdefghijklmnop"});
    const SeedSource seeds{42};
    EXPECT_EQ(shuffledCandidates(rna, drawSeed(seeds, rna)), shuffledCandidates(rna, drawSeed(seeds, rna)));
    EXPECT_NE(shuffledCandidates(rna, drawSeed(SeedSource{42}, rna)),
              shuffledCandidates(rna, drawSeed(SeedSource{43}, rna)));
    // A different record under the same run seed gets its own order.
    EXPECT_NE(drawSeed(seeds, rna), drawSeed(seeds, recordOf({"abcdefghijklmnoq"})));
}

// The shuffle's generator is computed lazily, and must still be the standard one, past the
// lazy part included.
TEST(CandidateOrder, LazyGeneratorDrawsWhatTheStandardOneDraws) {
    for (std::uint32_t seed : {0U, 1U, 5489U, 20261213U, 0xffffffffU}) {
        std::mt19937 standard(seed);
        LazyMt19937 lazy(seed);
        for (int k = 0; k < 1500; ++k) ASSERT_EQ(lazy(), standard()) << "seed " << seed << " draw " << k;
    }
}

TEST(CandidateOrder, ShuffleIsUniformOverOrders) {
    // 3 candidates have 6 orders; each should come up about a sixth of the time.
    const RNA rna = recordOf({"abcd"});
    std::map<Positions, int> seen;
    const int draws = 6000;
    for (int s = 0; s < draws; ++s) ++seen[shuffledCandidates(rna, static_cast<std::uint32_t>(s))];
    ASSERT_EQ(seen.size(), 6U);
    for (const auto& [order, count] : seen) EXPECT_NEAR(count, draws / 6, 150);
}

// The buffer-reusing form gives the same order, whatever the buffer held before.
TEST(CandidateOrder, IntoABufferGivesTheSameOrder) {
    const RNA rna = recordOf({"ab", "cde", "fghijk"});
    Positions buffer = {99, 98};
    shuffleCandidates(rna, 7U, buffer);
    EXPECT_EQ(buffer, shuffledCandidates(rna, 7U));
    Positions sorted = buffer;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Positions{2, 3, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace motifloom
