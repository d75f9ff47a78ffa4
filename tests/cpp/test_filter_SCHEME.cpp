/*
 * Tests SCHEME by driving it through the filter's own loop in walk. Before walking, putFirst fixes
 * the front of candCuts so that a case can choose its candidate order. savedOf sorts each saved
 * cut list, so expectations do not depend on the order in which cuts were made. The tests cover
 * the candidate positions, which schemes each order saves, how saveScheUniq drops supersets, the
 * kinds cutSeq returns and their undoing by restore, and properties that hold after a walk over
 * random records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "filter_SCHEME.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;
using Positions = std::vector<std::uint64_t>;

// Drives a scheme the way the filter does; returns the number of schemes visited.
std::uint64_t walk(SCHEME& scheme) {
    std::uint64_t visited = 0;
    // With no candidates initSche is never called and nothing counts as visited.
    if (scheme.candCuts.empty()) return 0;
    // Each kind returned before CutKind::none counts as one visited scheme; findDup's result picks
    // which of the two next calls supplies the following kind.
    for (CutKind kind = scheme.initSche(); kind != CutKind::none; ++visited) {
        kind = scheme.findDup(kind) ? scheme.nextSche_skip() : scheme.nextSche_further();
    }
    return visited;
}

// Puts the given candidates first, in the given order; the rest keep their relative order.
void putFirst(SCHEME& scheme, const Positions& first) {
    // Listed positions come first even if they are not candidates, then the remaining candidates
    // in their current relative order.
    Positions order = first;
    for (std::uint64_t c : scheme.candCuts) {
        if (std::find(first.begin(), first.end(), c) == first.end()) order.push_back(c);
    }
    scheme.candCuts = order;
}

// One saved scheme: start and end bound its piece inclusively, so its text is seq.substr(start,
// end - start + 1).
struct Saved {
    Positions cuts;  // sorted
    std::uint64_t start;
    std::uint64_t end;
    bool operator==(const Saved& o) const { return cuts == o.cuts && start == o.start && end == o.end; }
};

std::vector<Saved> savedOf(const SCHEME& scheme) {
    std::vector<Saved> saved;
    // savedCuts, savedStart and savedEnd are parallel vectors matched by index.
    for (std::size_t k = 0; k < scheme.savedCuts.size(); ++k) {
        Positions cuts = scheme.savedCuts[k];
        std::sort(cuts.begin(), cuts.end());
        saved.push_back({cuts, scheme.savedStart[k], scheme.savedEnd[k]});
    }
    return saved;
}

TEST(SchemeCandidates, AreInnerPositionsOfLongSegmentsOnly) {
    // A cut at p splits between p and p+1, so "cde" at 2..4 gives 2 and 3 and "fghi" at 5..8 gives
    // 5, 6 and 7; the two-byte "ab" gives none. The expected lastCand of 4 is one less than the
    // five candidates.
    const RNA rna = recordOf({"ab", "cde", "fghi"});
    SCHEME scheme(rna, 7U);
    Positions cands = scheme.candCuts;
    std::sort(cands.begin(), cands.end());
    EXPECT_EQ(cands, (Positions{2, 3, 5, 6, 7}));
    EXPECT_EQ(scheme.lastCand, 4U);

    SCHEME none(recordOf({"ab", "cd"}), 7U);
    EXPECT_TRUE(none.candCuts.empty());
    EXPECT_EQ(none.lastCand, 0U);
}

struct WalkCase {
    const char* name;
    std::vector<std::string> strings;
    Positions first;  // candidates forced to the front, in this order
    std::vector<Saved> saved;
};

class SchemeWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SchemeWalk, SavesTheExpectedSchemes) {
    const WalkCase& c = GetParam();
    const RNA rna = recordOf(c.strings);
    // The seed only sets the initial order; putFirst then overrides its front.
    SCHEME scheme(rna, 1U);
    putFirst(scheme, c.first);
    walk(scheme);
    EXPECT_EQ(savedOf(scheme), c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemeWalk,
    ::testing::Values(WalkCase{"abab_both_pieces_equal", {"abab"}, {0, 1, 2}, {{{1}, 0, 1}}},
                      WalkCase{"abab_other_order", {"abab"}, {2, 0, 1}, {{{1}, 0, 1}}},
                      WalkCase{"aaa_saves_nothing", {"aaa"}, {0, 1}, {}},
                      WalkCase{"aaa_other_order", {"aaa"}, {1, 0}, {}},
                      WalkCase{"ab_abc_left_piece", {"ab", "abc"}, {3, 2}, {{{3}, 2, 3}}},
                      WalkCase{"abcab_cut_1_first", {"abcab"}, {1, 2}, {{{1, 2}, 3, 4}}},
                      WalkCase{"abcab_cut_2_first", {"abcab"}, {2, 1}, {{{1, 2}, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemeWalk, OrderDecidesWhichOccurrenceOfACutPairIsSaved) {
    // Joined "abbaabbabb": the first segment cut at 1 and 3 leaves "ab" "ba" "ab".
    const RNA rna = recordOf({"abbaab", "ba", "bb"});
    // Returns the saved scheme whose sorted cuts are exactly {1, 3}, or an empty optional when no
    // such scheme was saved.
    auto savedWithCuts13 = [&](const Positions& first) {
        SCHEME scheme(rna, 1U);
        putFirst(scheme, first);
        walk(scheme);
        for (const Saved& s : savedOf(scheme)) {
            if (s.cuts == Positions{1, 3}) return std::make_optional(s);
        }
        return std::optional<Saved>{};
    };
    // Cutting 1 before 3 saves span 2..3, the "ba" matching segment 6..7; cutting 3 first saves
    // span 0..1, the "ab" matching 4..5.
    EXPECT_EQ(savedWithCuts13({1, 3}), (Saved{{1, 3}, 2, 3}));
    EXPECT_EQ(savedWithCuts13({3, 1}), (Saved{{1, 3}, 0, 1}));
}

TEST(SchemeSave, DropsSavedStrictSupersets) {
    SCHEME scheme(recordOf({"abcdef"}), 1U);
    // {1,4} is saved, then {3}, which is no subset of it; saving {4} removes the strict superset
    // {1,4} and its start and end entries, leaving starts {0,5} and ends {3,5}.
    scheme.cutPos = {1, 4};
    scheme.saveScheUniq(2, 4);
    scheme.cutPos = {3};
    scheme.saveScheUniq(0, 3);
    scheme.cutPos = {4};
    scheme.saveScheUniq(5, 5);
    EXPECT_EQ(scheme.savedCuts, (std::vector<Positions>{{3}, {4}}));
    EXPECT_EQ(scheme.savedStart, (Positions{0, 5}));
    EXPECT_EQ(scheme.savedEnd, (Positions{3, 5}));
}

TEST(SchemeCut, KindsAndUndo) {
    SCHEME scheme(recordOf({"abcdefg"}), 1U);
    const Positions startOf = scheme.startOf;
    const Positions endOf = scheme.endOf;
    // Cut 0 splits off the single byte "a" and piece1 is the rest; cut 5 then splits "g" off
    // "bcdefg"; cut 2 splits "bcdef" into two pieces.
    EXPECT_EQ(scheme.cutSeq(0), CutKind::leftByte);
    EXPECT_EQ(scheme.piece1, "bcdefg");
    EXPECT_EQ(scheme.cutSeq(5), CutKind::rightByte);
    EXPECT_EQ(scheme.piece1, "bcdef");
    EXPECT_EQ(scheme.cutSeq(2), CutKind::twoPieces);
    EXPECT_EQ(scheme.piece1, "bc");
    EXPECT_EQ(scheme.piece2, "def");
    EXPECT_EQ(testing::segmentTexts(scheme.seq, scheme.endOf),
              (std::vector<std::string>{"a", "bc", "def", "g"}));
    // Undoing in reverse order of cutting must return both tables to their originals.
    scheme.restore(2);
    scheme.restore(5);
    scheme.restore(0);
    EXPECT_EQ(scheme.startOf, startOf);
    EXPECT_EQ(scheme.endOf, endOf);
}

TEST(FindXInV, Membership) {
    EXPECT_TRUE(find_x_in_V(3, {1, 3}));
    EXPECT_FALSE(find_x_in_V(2, {1, 3}));
    EXPECT_FALSE(find_x_in_V(0, {}));
}

// What holds for every record and every seed: the tables come back, saved sets are an
// antichain, and every saved scheme's piece has an equal partner after its cuts.
TEST(SchemeWalkProperties, HoldForRandomRecordsAndSeeds) {
    std::mt19937 gen(2024);
    for (int round = 0; round < 400; ++round) {
        const RNA rna = recordOf(testing::randomTargets(gen, 1 + gen() % 3, 9, 2 + gen() % 3));
        SCHEME scheme(rna, static_cast<std::uint32_t>(gen()));
        walk(scheme);
        // A finished walk has undone every cut: no cut indices remain and both tables match the
        // record's.
        ASSERT_TRUE(scheme.cutIdx.empty());
        ASSERT_EQ(scheme.startOf, rna.startOf);
        ASSERT_EQ(scheme.endOf, rna.endOf);
        for (std::size_t k = 0; k < scheme.savedCuts.size(); ++k) {
            const FILTERED_UNIT unit{
                rna.seq.substr(scheme.savedStart[k], scheme.savedEnd[k] - scheme.savedStart[k] + 1),
                scheme.savedCuts[k], scheme.savedStart[k], scheme.savedEnd[k]};
            ASSERT_TRUE(testing::unitFits(rna, unit)) << rna.seq;
            for (std::size_t i = 0; i < scheme.savedCuts.size(); ++i) {
                const auto& small = scheme.savedCuts[k];
                const auto& big = scheme.savedCuts[i];
                // A strict subset is smaller and has every member inside the larger list.
                const bool contained = i != k && small.size() < big.size() &&
                                       std::all_of(small.begin(), small.end(),
                                                   [&](std::uint64_t x) { return find_x_in_V(x, big); });
                ASSERT_FALSE(contained) << rna.seq;
            }
        }
    }
}

}  // namespace
}  // namespace motifloom
