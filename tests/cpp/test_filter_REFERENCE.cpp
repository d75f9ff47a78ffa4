#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "filter.h"
#include "filter_REFERENCE.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;

std::vector<FILTERED_UNIT> filterSeeded(const RNA& rna, std::uint64_t seed, FilterWay way) {
    RunContext ctx;
    ctx.seeds.runSeed = seed;
    ctx.tuning.filterWay = way;
    return filter(rna, ctx);
}

constexpr int kSeeds = 40;

// The merge of saves that are the same reuse, in the reference and in the way that must equal it.
class FilterMerge : public ::testing::TestWithParam<FilterWay> {};

TEST_P(FilterMerge, FiveEqualLettersGiveOneTwoCutUnit) {
    // Three equivalent two-cut schemes are saved; only one survives the merge.
    const RNA rna = recordOf({"bbbbb"});
    for (int seed = 0; seed < kSeeds; ++seed) {
        const auto units = filterSeeded(rna, seed, GetParam());
        ASSERT_EQ(units.size(), 1U);
        EXPECT_EQ(units[0].dupStr, "bb");
        EXPECT_EQ(units[0].cuts.size(), 2U);
        EXPECT_TRUE(testing::unitFits(rna, units[0]));
    }
}

// Texts may hold the byte that a joined key would use as separator: ["a,b"] and ["a", "b"]
// are different leftovers and must not merge.
TEST_P(FilterMerge, KeepsSchemesWhoseLeftoversDifferOnlyByCommas) {
    const RNA rna = recordOf({",,", ",a,,,a"});
    for (int seed = 0; seed < kSeeds; ++seed) {
        const auto units = filterSeeded(rna, seed, GetParam());
        std::set<std::vector<std::string>> leftovers;
        for (const auto& u : units) {
            std::vector<std::uint64_t> startOf = rna.startOf, endOf = rna.endOf;
            for (auto p : u.cuts) cutAt(startOf, endOf, p);
            auto texts = testing::segmentTexts(rna.seq, endOf);
            texts.erase(std::find(texts.begin(), texts.end(), u.dupStr));
            std::sort(texts.begin(), texts.end());
            texts.push_back(u.dupStr + "#" + std::to_string(u.cuts.size()));
            EXPECT_TRUE(leftovers.insert(texts).second) << "two units for one reuse, seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FilterMerge, ::testing::Values(FilterWay::reference, FilterWay::direct),
                         [](const auto& info) {
                             return std::string(info.param == FilterWay::direct ? "direct" : "reference");
                         });

TEST(FilterReference, WalksEveryUnsavedSchemeAndCountsThem) {
    RunContext ctx;
    const auto units = filterReference(recordOf({"abcabc"}), 3U, ctx);
    ASSERT_EQ(units.size(), 1U);
    EXPECT_EQ(units[0].dupStr, "abc");
    EXPECT_EQ(units[0].cuts, (std::vector<std::uint64_t>{2}));
    EXPECT_GT(ctx.stats.schemes, 0U);
    EXPECT_EQ(ctx.stats.pairs, 0U);
}

}  // namespace
}  // namespace motifloom
