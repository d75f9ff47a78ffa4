/*
 * Checks filter, which finds a duplicated substring in a record and returns units holding its
 * text, the cuts that split it out, and the inclusive start and end of an occurrence in the
 * concatenated text. found sorts each unit's cuts, so comparisons ignore the order the cuts were
 * made in. Fixed cases must give one list under every seed, and seed-dependent cases must give
 * only the named lists and all of them. The other tests check that the record is left unchanged,
 * that run statistics are counted, and that stop requests end the call.
 */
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

// A fresh context per call, so only the seed differs between runs and stats never accumulate.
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

// Positions index the concatenated text: ab, abc, abc gives ababcabc, where the first abc spans 2
// to 4.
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
    // 200 seeds give each listed outcome a chance to show, which the size check requires.
    for (int seed = 0; seed < 200; ++seed) {
        const auto units = found(filterSeeded(rna, seed));
        ASSERT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), units), c.outcomes.end())
            << "seed " << seed;
        seen.insert(units);
    }
    EXPECT_EQ(seen.size(), c.outcomes.size());
}

// In aabbbbb the seed decides which two b's of bbb the unit spans, and in abcabd which ab
// occurrence is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterBranches,
    ::testing::Values(
        BranchCase{"aa_bb_bbb", {"aa", "bb", "bbb"}, {{{"bb", {5}, 4, 5}}, {{"bb", {4}, 5, 6}}}},
        BranchCase{"abc_abd", {"abc", "abd"}, {{{"ab", {1, 4}, 3, 4}}, {{"ab", {1, 4}, 0, 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterProperties, UnitsFitAndTheRecordIsUnchanged) {
    std::mt19937 gen(77);
    for (int round = 0; round < 400; ++round) {
        const RNA rna = recordOf(testing::randomTargets(gen, 1 + gen() % 3, 10, 2 + gen() % 3));
        const RNA before = rna;
        const auto units = filterSeeded(rna, gen());
        // Each unit must lie within the record's text, and filtering must change neither the text
        // nor any segment bounds.
        for (const auto& u : units) ASSERT_TRUE(testing::unitFits(rna, u)) << rna.seq;
        ASSERT_EQ(rna.seq, before.seq);
        ASSERT_EQ(rna.starts, before.starts);
        ASSERT_EQ(rna.startOf, before.startOf);
        ASSERT_EQ(rna.endOf, before.endOf);
    }
}

TEST(FilterContext, CountsCallsSchemesAndPairs) {
    RunContext ctx;
    filter(recordOf({"abcabcab"}), ctx);
    filter(recordOf({"ab", "ab"}), ctx);
    // The same context counts both calls; the default way counts pairs but no schemes, which only
    // the reference way counts.
    EXPECT_EQ(ctx.stats.filterCalls, 2U);
    EXPECT_GT(ctx.stats.pairs, 0U);
    EXPECT_EQ(ctx.stats.schemes, 0U);
    ctx.tuning.filterWay = FilterWay::reference;
    filter(recordOf({"abcabcab"}), ctx);
    EXPECT_GT(ctx.stats.schemes, 0U);
}

TEST(FilterContext, AStopRequestAbandonsALongFilterCall) {
    RunContext walking;
    walking.tuning.filterWay = FilterWay::reference;
    walking.stopRequested = [] { return true; };
    // Each way polls the stop request on a long enough record and throws RunStopped out of the
    // call.
    EXPECT_THROW(filter(recordOf({"abcdefghijklmnopqrstu"}), walking), RunStopped);
    RunContext pairing;
    pairing.stopRequested = [] { return true; };
    EXPECT_THROW(filter(recordOf({std::string(40, 'a')}), pairing), RunStopped);
}

}  // namespace
}  // namespace motifloom
