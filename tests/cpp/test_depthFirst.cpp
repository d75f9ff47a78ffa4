/*
 * Tests the depth-first search and the steps it relies on. renewRNA builds the child record left
 * after taking out one unit, and isPathEquiv compares pathways as multisets of texts. Hand-made
 * trees fix the search's rules under every Tuning. The search is also checked for stopping on
 * request, against the brute-force oracle on random inputs, on inputs with known indices, and for
 * giving the same pathways under every tuning and on repeated runs with one seed.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>

#include "depthFirst.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::allTunings;
using testing::describe;
using testing::PathView;
using testing::recordOf;
using testing::searchTree;
using testing::Tree;
using testing::TreeRun;
using testing::viewOf;
using Positions = std::vector<std::uint64_t>;

// ---- renewRNA ----

struct RenewCase {
    // `seq` and `starts` are what the child record must hold after the unit is taken out.
    const char* name;
    std::vector<std::string> strings;
    FILTERED_UNIT unit;
    std::string seq;
    Positions starts;
};

class RenewRna : public ::testing::TestWithParam<RenewCase> {};

// The child's `startOf` must equal that of a fresh record built from the child's own pieces, and
// the parent, taken by const reference, must come back unchanged.
TEST_P(RenewRna, LeavesTheSortedPiecesOfTwoOrMoreBytes) {
    const RenewCase& c = GetParam();
    const RNA parent = recordOf(c.strings);
    const RNA before = parent;
    const RNA child = renewRNA(c.unit, parent);
    EXPECT_EQ(child.seq, c.seq);
    EXPECT_EQ(child.starts, c.starts);
    std::vector<std::string> pieces = testing::segmentTexts(c.seq, child.endOf);
    EXPECT_EQ(child.startOf, recordOf(pieces).startOf);
    EXPECT_EQ(parent.seq, before.seq);
    EXPECT_EQ(parent.startOf, before.startOf);
    EXPECT_EQ(parent.endOf, before.endOf);
}

// In worked_example, cuts at 1 and 2 split ABXAB into AB, X and AB; removing bytes 3–4 and
// dropping X leaves "AB". Cut order and repeated cuts make no difference. In occurrence_last, the
// sorted text ABCDAB is cut at 3 to give AB, CD and AB; removing bytes 4–5 leaves ABCD. In
// pieces_sorted, the one-byte "E" never reaches the record; cuts at 1 and 3 give AB, CD and E, and
// removing E leaves ABCD. In nothing_left, only the single byte C remains, so the child is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenewRna,
    ::testing::Values(RenewCase{"whole_segment", {"AB", "AB"}, {"AB", {}, 0, 1}, "AB", {0}},
                      RenewCase{"worked_example", {"ABXAB"}, {"AB", {1, 2}, 3, 4}, "AB", {0}},
                      RenewCase{"cuts_in_any_order", {"ABXAB"}, {"AB", {2, 1}, 3, 4}, "AB", {0}},
                      RenewCase{"repeated_cut", {"ABXAB"}, {"AB", {1, 1, 2}, 3, 4}, "AB", {0}},
                      RenewCase{
                          "cut_at_segment_end", {"AB", "AB", "CD"}, {"AB", {1, 3}, 2, 3}, "ABCD", {0, 2}},
                      RenewCase{"occurrence_last", {"AB", "CDAB"}, {"AB", {3}, 4, 5}, "ABCD", {0, 2}},
                      RenewCase{"nothing_left", {"ABC"}, {"AB", {1}, 0, 1}, "", {}},
                      RenewCase{"pieces_sorted", {"ABCDE", "E"}, {"E", {1, 3}, 4, 4}, "ABCD", {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The units, in order, have a cut past the text, an end past the last byte, an end before the
// start, and an occurrence that stays inside the piece XAB after the cut at 1.
TEST(RenewRnaRejects, UnitsThatDoNotFitTheRecord) {
    const RNA parent = recordOf({"ABXAB"});
    for (const FILTERED_UNIT& unit : {FILTERED_UNIT{"AB", {9}, 0, 1}, FILTERED_UNIT{"AB", {1}, 4, 5},
                                      FILTERED_UNIT{"AB", {1}, 3, 2}, FILTERED_UNIT{"AB", {1}, 3, 4}}) {
        EXPECT_THROW(renewRNA(unit, parent), std::invalid_argument);
    }
}

// ---- isPathEquiv ----

std::vector<FILTERED_UNIT> pathOf(const std::vector<std::string>& texts) {
    // Each unit takes its cut and position from its index, so units with equal texts differ in
    // everything else, and equivalence has to come from the texts alone.
    std::vector<FILTERED_UNIT> path;
    for (std::size_t i = 0; i < texts.size(); ++i)
        path.push_back({texts[i], {i}, i, i + texts[i].size() - 1});
    return path;
}

struct EquivCase {
    const char* name;
    std::vector<std::string> a, b;
    bool equivalent;
};

class PathEquiv : public ::testing::TestWithParam<EquivCase> {};

// Both argument orders are checked, so the comparison must be symmetric.
TEST_P(PathEquiv, ComparesMultisetsOfTexts) {
    const EquivCase& c = GetParam();
    EXPECT_EQ(isPathEquiv(pathOf(c.a), pathOf(c.b)), c.equivalent);
    EXPECT_EQ(isPathEquiv(pathOf(c.b), pathOf(c.a)), c.equivalent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathEquiv,
    ::testing::Values(EquivCase{"reordered", {"AB", "CD"}, {"CD", "AB"}, true},
                      EquivCase{"each_used_once", {"AB", "AB"}, {"AB", "CD"}, false},
                      EquivCase{"lengths_differ", {"AB"}, {"AB", "AB"}, false},
                      EquivCase{"both_empty", {}, {}, true}, EquivCase{"case_matters", {"Ab"}, {"ab"}, false},
                      EquivCase{"repeats", {"AB", "CD", "AB"}, {"AB", "AB", "CD"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// `root` gives the starting strings, `tree` the filter's answers per state, and `paths` the
// pathways the search must report.
struct RuleCase {
    const char* name;
    std::vector<std::string> root;
    Tree tree;
    std::vector<PathView> paths;
};

class SearchRules : public ::testing::TestWithParam<RuleCase> {};

// Every tuning must finish and report exactly the same pathways, in the same order.
TEST_P(SearchRules, KeepsTheBestDistinctPathwaysInDepthFirstOrder) {
    const RuleCase& c = GetParam();
    for (const Tuning& tuning : allTunings()) {
        const TreeRun run = searchTree(c.root, c.tree, tuning);
        EXPECT_TRUE(run.result.complete);
        EXPECT_EQ(viewOf(run.result.paths), c.paths) << describe(tuning);
    }
}

// The index is the upper bound minus the sum of count × (length − 1) over the reused texts. In
// one_step, 3 − 2 = 1. Taking aa then bb, or bb then aa, gives one multiset, which is kept once.
// Paths {aa} and {bb} both reach 2 and are kept in the order found. In
// greater_saving_replaces_all, cccc reaches 5 − 3 = 2 and displaces the paths at 4. In
// smaller_saving_ignored, aa's 2 loses to bbb's 1. In same_text_twice_counts_twice, aa is taken
// twice, giving a count of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRules,
    ::testing::Values(
        RuleCase{"no_root_duplicate", {"aa", "bb"}, {}, {}},
        RuleCase{"one_step", {"aa", "bbb"}, {{"aa|bbb", {"bbb"}}}, {{{"bbb"}, {1}, 1}}},
        RuleCase{"same_texts_other_order_kept_once",
                 {"aa", "bb", "cc"},
                 {{"aa|bb|cc", {"aa", "bb"}}, {"bb|cc", {"bb"}}, {"aa|cc", {"aa"}}},
                 {{{"aa", "bb"}, {1, 1}, 1}}},
        RuleCase{"equal_savings_different_texts_in_order",
                 {"aa", "bb", "cc"},
                 {{"aa|bb|cc", {"aa", "bb"}}},
                 {{{"aa"}, {1}, 2}, {{"bb"}, {1}, 2}}},
        RuleCase{"greater_saving_replaces_all",
                 {"aa", "bb", "cccc"},
                 {{"aa|bb|cccc", {"aa", "bb", "cccc"}}},
                 {{{"cccc"}, {1}, 2}}},
        RuleCase{"smaller_saving_ignored", {"aa", "bbb"}, {{"aa|bbb", {"bbb", "aa"}}}, {{{"bbb"}, {1}, 1}}},
        RuleCase{"same_text_twice_counts_twice",
                 {"aa", "aa", "bb"},
                 {{"aa|aa|bb", {"aa"}}, {"aa|bb", {"aa"}}},
                 {{{"aa"}, {2}, 1}}},
        // "cc|dd" is met twice; the second time its stored list (dd before cc) is used as it is.
        RuleCase{"cached_list_order",
                 {"aa", "bb", "cc", "dd"},
                 {{"aa|bb|cc|dd", {"aa", "bb"}},
                  {"bb|cc|dd", {"bb"}},
                  {"aa|cc|dd", {"aa"}},
                  {"cc|dd", {"dd", "cc"}}},
                 {{{"aa", "bb", "dd"}, {1, 1, 1}, 1}, {{"aa", "bb", "cc"}, {1, 1, 1}, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Polling asks to stop from the fourth call on. The result must be marked incomplete, and any
// pathway already reported must still save at least one join.
TEST(SearchStop, ReturnsWhatWasFoundSoFarMarkedIncomplete) {
    std::vector<std::string> strings = {"bbbbbbaaababaaabaaaabaaabbaa"};
    const RNA record(strings);
    RunContext ctx;
    int polls = 0;
    ctx.stopRequested = [&] { return ++polls > 3; };
    const SearchResult result = depthFirstSearch(record, 1000, 10, 15, ctx);
    EXPECT_FALSE(result.complete);
    for (const auto& path : result.paths) EXPECT_LT(path.assemblyIndex, upperBound(record));
}

// ---- end to end, against the brute-force oracle ----

SearchResult searchSeeded(const std::vector<std::string>& targets, std::uint64_t seed) {
    // A copy, because building the record sorts the vector.
    std::vector<std::string> strings = targets;
    const RNA record(strings);
    RunContext ctx;
    ctx.seeds.runSeed = seed;
    return depthFirstSearch(record, 10000000, 10000, 15, ctx);
}

std::uint64_t indexOf(const std::vector<std::string>& targets, std::uint64_t seed) {
    std::vector<std::string> strings = targets;
    const RNA record(strings);
    const SearchResult result = searchSeeded(targets, seed);
    // With no pathways, no reuse was found, and the index is the upper bound.
    return result.paths.empty() ? upperBound(record) : result.paths.front().assemblyIndex;
}

// The alphabet size cycles through 2, 3 and 4. A single target gets the larger size argument, 12,
// and several targets get 6 each, so the oracle stays quick.
TEST(SearchEndToEnd, AgreesWithTheOracleOnRandomInputs) {
    std::mt19937 gen(31337);
    for (int round = 0; round < 250; ++round) {
        const int letters = 2 + round % 3;
        const int count = 1 + gen() % 3;
        std::vector<std::string> targets = testing::randomTargets(gen, count, count == 1 ? 12 : 6, letters);
        std::vector<std::string> strings = targets;
        const RNA record(strings);
        const std::uint64_t exact = testing::exactAssemblyIndex(targets);
        // Three seeds per input; adding 100 × round keeps them distinct across rounds.
        for (std::uint64_t seed = 0; seed < 3; ++seed) {
            const SearchResult result = searchSeeded(targets, seed + 100 * round);
            // Reporting no pathway is correct only if the oracle also finds no saving below the
            // upper bound.
            if (result.paths.empty()) {
                ASSERT_EQ(upperBound(record), exact) << record.seq;
                continue;
            }
            for (const ONE_PATH& path : result.paths) {
                ASSERT_EQ(path.assemblyIndex, exact) << record.seq << " seed " << seed;
                // The index is recomputed from the pathway: each text of length L used c times
                // saves c × (L − 1) joins. Each text must also occur in the record's text.
                std::uint64_t saving = 0;
                for (std::size_t i = 0; i < path.dupStrs.size(); ++i) {
                    saving += path.dupCounts[i] * (path.dupStrs[i].size() - 1);
                    ASSERT_NE(record.seq.find(path.dupStrs[i]), std::string::npos);
                }
                ASSERT_EQ(path.assemblyIndex, upperBound(record) - saving);
            }
        }
    }
}

struct KnownCase {
    const char* name;
    std::vector<std::string> targets;
    std::uint64_t index;
};

class SearchKnown : public ::testing::TestWithParam<KnownCase> {};

// The index must not depend on the seed, across five seeds.
TEST_P(SearchKnown, ReportsTheKnownIndexForEverySeed) {
    const KnownCase& c = GetParam();
    for (std::uint64_t seed = 0; seed < 5; ++seed)
        EXPECT_EQ(indexOf(c.targets, seed), c.index) << "seed " << seed;
}

std::vector<KnownCase> knownCases() {
    std::vector<KnownCase> cases = {
        {"abracadabra", {"ABRACADABRA"}, 7},
        {"alternating", {"01010101"}, 3},
        {"mixed_bits", {"00010111"}, 6},
        {"identical_targets", {"ABRACADABRA", "ABRACADABRA", "ABRACADABRA"}, 7},
        // A comma is an ordinary byte: leftovers that differ only by commas are different.
        {"commas", {",,", ",a,,,a"}, 4},
    };
    // n equal letters cost the shortest addition chain for n.
    static const std::vector<std::string> names = {"run2",  "run3",  "run4",  "run5",  "run6",
                                                   "run7",  "run8",  "run9",  "run10", "run11",
                                                   "run12", "run13", "run14", "run15", "run16"};
    const std::uint64_t chain[] = {1, 2, 2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 5, 4};
    // `names` is static so the c_str() pointers stored in each case stay valid after this function
    // returns. chain[n − 2] holds the cost for n letters; for example, 16 costs 4 and 15 costs 5.
    for (std::size_t n = 2; n <= 16; ++n)
        cases.push_back({names[n - 2].c_str(), {std::string(n, 'a')}, chain[n - 2]});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchKnown, ::testing::ValuesIn(knownCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way, with every option, must report the plain walk's lines in the plain walk's order.
TEST(SearchTuning, EveryCombinationReportsThePlainLines) {
    // In each round, the first tuning (reference filter, plain search) sets the expected pathways,
    // and every other tuning must match them exactly, order included, using the same seed.
    std::mt19937 gen(8080);
    const std::vector<Tuning> tunings = allTunings();
    for (int round = 0; round < 150; ++round) {
        const int count = 1 + gen() % 3;
        const auto targets = testing::randomTargets(gen, count, count == 1 ? 14 : 7, 1 + gen() % 4);
        const std::uint64_t seed = gen();
        std::vector<PathView> plain;
        for (const Tuning& tuning : tunings) {
            // A fresh copy and record for each tuning, since building one sorts its input.
            std::vector<std::string> strings = targets;
            const RNA record(strings);
            RunContext ctx;
            ctx.seeds.runSeed = seed;
            ctx.tuning = tuning;
            const auto paths = viewOf(depthFirstSearch(record, 10000000, 10000, 15, ctx).paths);
            // Comparing addresses picks out the first element of `tunings` itself, not any tuning
            // that merely equals it.
            if (&tuning == &tunings.front()) {
                plain = paths;
                continue;
            }
            ASSERT_EQ(paths, plain) << record.seq << " " << describe(tuning);
        }
    }
}

// The result of this overload is used directly as a list of pathways. Two searches on one const
// record must leave every field of it unchanged and agree on the best index.
TEST(SearchEndToEnd, LeavesTheRecordUnchangedAndRepeatsItsIndex) {
    std::vector<std::string> strings = {"abcabcab", "cabca"};
    const RNA record(strings);
    const RNA before = record;
    const auto first = depthFirstSearch(record, 10000000, 10000, 15);
    const auto second = depthFirstSearch(record, 10000000, 10000, 15);
    EXPECT_EQ(record.seq, before.seq);
    EXPECT_EQ(record.starts, before.starts);
    EXPECT_EQ(record.startOf, before.startOf);
    EXPECT_EQ(record.endOf, before.endOf);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.front().assemblyIndex, second.front().assemblyIndex);
}

// Two runs with the same seed must give identical pathways, order included.
TEST(SearchEndToEnd, ASeedGivesTheSameLinesEveryTime) {
    const auto a = searchSeeded({"abcabdabcabd", "bdab"}, 9);
    const auto b = searchSeeded({"abcabdabcabd", "bdab"}, 9);
    EXPECT_EQ(viewOf(a.paths), viewOf(b.paths));
}

}  // namespace
}  // namespace motifloom
