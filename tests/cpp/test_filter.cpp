#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "filter.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;
using Positions = std::vector<std::uint64_t>;

// A unit as an order-free value: text, sorted cuts, occurrence.
using Found = std::tuple<std::string, Positions, std::uint64_t, std::uint64_t>;

std::vector<Found> found(const std::vector<FILTERED_UNIT>& units) {
    std::vector<Found> out;
    for (const auto& u : units) {
        Positions cuts = u.cuts;
        std::sort(cuts.begin(), cuts.end());
        out.emplace_back(u.dupStr, cuts, u.dupStart, u.dupEnd);
    }
    return out;
}

std::vector<FILTERED_UNIT> filterSeeded(const RNA& rna, std::uint64_t seed) {
    RunContext ctx;
    ctx.seeds.runSeed = seed;
    return filter(rna, ctx);
}

constexpr int kSeeds = 40;

struct FixedCase {
    const char* name;
    std::vector<std::string> strings;
    std::vector<Found> units;
};

class FilterFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FilterFixed, GivesTheSameListForEverySeed) {
    const FixedCase& c = GetParam();
    const RNA rna = recordOf(c.strings);
    for (int seed = 0; seed < kSeeds; ++seed)
        ASSERT_EQ(found(filterSeeded(rna, seed)), c.units) << "seed " << seed;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterFixed,
    ::testing::Values(FixedCase{"no_segments", {}, {}},
                      FixedCase{"two_byte_segments_all_different", {"ab", "cd", "ba"}, {}},
                      FixedCase{"equal_whole_segments", {"abc", "abc"}, {{"abc", {}, 0, 2}}},
                      FixedCase{"equal_pairs", {"ab", "ab"}, {{"ab", {}, 0, 1}}},
                      // Whole-segment duplicates end the call before any cut is tried.
                      FixedCase{"whole_segments_win", {"ab", "abc", "abc"}, {{"abc", {}, 2, 4}}},
                      FixedCase{"prefix_reused", {"ab", "abc"}, {{"ab", {3}, 2, 3}}},
                      // The right piece "cd" also has a partner, but the left piece is tried first.
                      FixedCase{"left_piece_first", {"ab", "abcd", "cd"}, {{"ab", {3}, 2, 3}}},
                      FixedCase{"halves", {"abcabc"}, {{"abc", {2}, 0, 2}}}, FixedCase{"aaa", {"aaa"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Records whose list depends on the candidate order: every seed gives one of the named
// outcomes, and enough seeds show each of them.
struct BranchCase {
    const char* name;
    std::vector<std::string> strings;
    std::vector<std::vector<Found>> outcomes;
};

class FilterBranches : public ::testing::TestWithParam<BranchCase> {};

TEST_P(FilterBranches, EverySeedGivesANamedOutcomeAndEachOccurs) {
    const BranchCase& c = GetParam();
    const RNA rna = recordOf(c.strings);
    std::set<std::vector<Found>> seen;
    for (int seed = 0; seed < 200; ++seed) {
        const auto units = found(filterSeeded(rna, seed));
        ASSERT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), units), c.outcomes.end())
            << "seed " << seed;
        seen.insert(units);
    }
    EXPECT_EQ(seen.size(), c.outcomes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterBranches,
    ::testing::Values(
        BranchCase{"aa_bb_bbb", {"aa", "bb", "bbb"}, {{{"bb", {5}, 4, 5}}, {{"bb", {4}, 5, 6}}}},
        BranchCase{"abc_abd", {"abc", "abd"}, {{{"ab", {1, 4}, 3, 4}}, {{"ab", {1, 4}, 0, 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterMerge, FiveEqualLettersGiveOneTwoCutUnit) {
    // Three equivalent two-cut schemes are saved; only one survives the merge.
    const RNA rna = recordOf({"bbbbb"});
    for (int seed = 0; seed < kSeeds; ++seed) {
        const auto units = filterSeeded(rna, seed);
        ASSERT_EQ(units.size(), 1U);
        EXPECT_EQ(units[0].dupStr, "bb");
        EXPECT_EQ(units[0].cuts.size(), 2U);
        EXPECT_TRUE(testing::unitFits(rna, units[0]));
    }
}

// Texts may hold the byte that a joined key would use as separator: ["a,b"] and ["a", "b"]
// are different leftovers and must not merge.
TEST(FilterMerge, KeepsSchemesWhoseLeftoversDifferOnlyByCommas) {
    const RNA rna = recordOf({",,", ",a,,,a"});
    for (int seed = 0; seed < kSeeds; ++seed) {
        const auto units = filterSeeded(rna, seed);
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

TEST(FilterProperties, UnitsFitAndTheRecordIsUnchanged) {
    std::mt19937 gen(77);
    for (int round = 0; round < 400; ++round) {
        const RNA rna = recordOf(testing::randomTargets(gen, 1 + gen() % 3, 10, 2 + gen() % 3));
        const RNA before = rna;
        const auto units = filterSeeded(rna, gen());
        for (const auto& u : units) ASSERT_TRUE(testing::unitFits(rna, u)) << rna.seq;
        ASSERT_EQ(rna.seq, before.seq);
        ASSERT_EQ(rna.starts, before.starts);
        ASSERT_EQ(rna.startOf, before.startOf);
        ASSERT_EQ(rna.endOf, before.endOf);
    }
}

// The tight walk, pruned or not, and the saves found without a walk must give the reference
// walk's list in the same order.
TEST(FilterWalks, EveryWayGivesTheReferenceList) {
    std::mt19937 gen(5150);
    for (int round = 0; round < 640; ++round) {
        // The last rounds are long enough for the pruning to be set up.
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
        auto run = [&](bool tight, bool prune, bool direct = false) {
            RunContext ctx;
            ctx.seeds.runSeed = seed;
            ctx.tuning.directSaves = direct;
            ctx.tuning.tightWalk = tight;
            ctx.tuning.pruneWalk = prune;
            std::vector<std::tuple<std::string, Positions, std::uint64_t, std::uint64_t>> out;
            for (const auto& u : filter(rna, ctx)) out.emplace_back(u.dupStr, u.cuts, u.dupStart, u.dupEnd);
            return out;
        };
        const auto reference = run(false, false);
        ASSERT_EQ(run(true, false), reference) << rna.seq;
        ASSERT_EQ(run(true, true), reference) << rna.seq;
        ASSERT_EQ(run(false, false, true), reference) << rna.seq;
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
        auto run = [&](bool direct) {
            RunContext ctx;
            ctx.seeds.runSeed = seed;
            ctx.tuning.directSaves = direct;
            ctx.tuning.tightWalk = false;
            std::vector<Found> out;
            for (const auto& u : filter(rna, ctx)) out.emplace_back(u.dupStr, u.cuts, u.dupStart, u.dupEnd);
            return out;
        };
        const auto reference = run(false);
        ASSERT_FALSE(reference.empty());
        ASSERT_EQ(run(true), reference) << "seed " << seed;
    }
}

TEST(FilterContext, CountsCallsSchemesAndPairs) {
    RunContext ctx;
    filter(recordOf({"abcabcab"}), ctx);
    filter(recordOf({"ab", "ab"}), ctx);
    EXPECT_EQ(ctx.stats.filterCalls, 2U);
    EXPECT_GT(ctx.stats.pairs, 0U);
    EXPECT_EQ(ctx.stats.schemes, 0U);
    ctx.tuning.directSaves = false;
    filter(recordOf({"abcabcab"}), ctx);
    EXPECT_GT(ctx.stats.schemes, 0U);
}

TEST(FilterContext, AStopRequestAbandonsALongFilterCall) {
    RunContext walking;
    walking.tuning.directSaves = false;
    walking.tuning.pruneWalk = false;  // the whole walk, with nothing to cut short
    walking.stopRequested = [] { return true; };
    EXPECT_THROW(filter(recordOf({"abcdefghijklmnopqrstu"}), walking), RunStopped);
    RunContext pairing;
    pairing.stopRequested = [] { return true; };
    EXPECT_THROW(filter(recordOf({std::string(40, 'a')}), pairing), RunStopped);
}

}  // namespace
}  // namespace motifloom
