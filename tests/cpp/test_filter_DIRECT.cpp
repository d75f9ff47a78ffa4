#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filter.h"
#include "filter_DIRECT.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;
using Positions = std::vector<std::uint64_t>;
// A unit in list order, cuts in the order made: the ways must agree on all of it.
using Found = std::tuple<std::string, Positions, std::uint64_t, std::uint64_t>;

std::vector<Found> listOf(const RNA& rna, std::uint64_t seed, FilterWay way) {
    RunContext ctx;
    ctx.seeds.runSeed = seed;
    ctx.tuning.filterWay = way;
    std::vector<Found> out;
    for (const auto& u : filter(rna, ctx)) out.emplace_back(u.dupStr, u.cuts, u.dupStart, u.dupEnd);
    return out;
}

// The saves found without a walk must give the reference walk's list in the same order.
TEST(FilterWalks, EveryWayGivesTheReferenceList) {
    std::mt19937 gen(5150);
    for (int round = 0; round < 640; ++round) {
        // The last rounds walk longer records, with more candidates to order.
        const bool longWalk = round >= 600;
        const int count = longWalk ? 1 : 1 + gen() % 3;
        const int maxLen = longWalk ? 19 : (count == 1 ? 14 : 7);
        std::vector<std::string> targets = testing::randomTargets(gen, count, maxLen, 1 + gen() % 4);
        if (longWalk) {
            targets[0].resize(16 + gen() % 4);
            for (auto& c : targets[0]) c = static_cast<char>('a' + gen() % (3 + round % 2));
        }
        const RNA rna = recordOf(targets);
        const std::uint64_t seed = gen();
        auto run = [&](FilterWay way) { return listOf(rna, seed, way); };
        ASSERT_EQ(run(FilterWay::direct), run(FilterWay::reference)) << rna.seq;
    }
}

// Hundreds of letters in thousands of substrings: the text ids come from a hash table instead of
// a table indexed by letter, and the list must not change.
TEST(FilterWalks, ManyLettersGiveTheReferenceListToo) {
    std::vector<std::string> strings = {"a\xf0\x01a\xf0\x02\x01a\xf0", "\x02\x01a"};
    for (int k = 0; strings.size() < 1500; ++k) {
        strings.push_back({static_cast<char>(k % 250), static_cast<char>(k / 250 + 3)});
    }
    const RNA rna = recordOf(strings);
    for (std::uint64_t seed = 0; seed < 5; ++seed) {
        auto run = [&](FilterWay way) { return listOf(rna, seed, way); };
        const auto reference = run(FilterWay::reference);
        ASSERT_FALSE(reference.empty());
        ASSERT_EQ(run(FilterWay::direct), reference) << "seed " << seed;
    }
}

// Past the size at which substrings are numbered, the direct way declines and the reference walks.
TEST(FilterDirect, DeclinesARecordWithTooManySubstrings) {
    const RNA rna = recordOf({std::string(3000, 'a') + "b"});
    RunContext ctx;
    EXPECT_FALSE(filterDirect(rna, 1, ctx).has_value());
    const RNA small = recordOf({"abcabc"});
    const auto units = filterDirect(small, 1, ctx);
    ASSERT_TRUE(units.has_value());
    ASSERT_EQ(units->size(), 1U);
    EXPECT_EQ(units->front().dupStr, "abc");
}

}  // namespace
}  // namespace motifloom
