/*
 * Tests the piece-level helpers. A record built from a sorted set of pieces must match the
 * constructor's record. piecesAfter must remove one occurrence and leave the remaining pieces of
 * two or more bytes, sorted. stateKey must give one key per distinct segmentation.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "RNA_PIECES.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;

// Copies the pieces, in iteration order, into a vector so they can be compared with expected
// lists.
std::vector<std::string> textsOf(const Pieces& pieces) { return {pieces.begin(), pieces.end()}; }

// A record built from pieces is the one the constructor builds from the same sorted strings.
TEST(RecordOfPieces, IsTheConstructorsRecord) {
    std::mt19937 gen(2718);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> strings = testing::randomTargets(gen, 1 + gen() % 4, 7, 3);
        std::vector<std::string> kept;
        for (const auto& s : strings)
            if (s.size() >= 2) kept.push_back(s);
        const RNA expected = recordOf(kept);
        std::vector<std::string> sorted = kept;
        std::sort(sorted.begin(), sorted.end());
        // Qualifying with `motifloom::` picks the library's overload that takes pieces, not the
        // test helper brought in by the using-declaration.
        const RNA built = motifloom::recordOf(Pieces(sorted.begin(), sorted.end()));
        ASSERT_EQ(built.seq, expected.seq);
        ASSERT_EQ(built.starts, expected.starts);
        ASSERT_EQ(built.startOf, expected.startOf);
        ASSERT_EQ(built.endOf, expected.endOf);
        ASSERT_EQ(textsOf(segmentsOf(built)), sorted);
    }
}

TEST(PiecesAfter, LeavesTheOtherPiecesSortedWithoutSingleBytes) {
    const RNA rna = recordOf({"ABXAB", "CD"});  // "ABXABCD": ABXAB then CD
    std::vector<std::uint64_t> cuts;
    Pieces pieces;
    // Cuts at 1 and 2, in either order, split ABXAB into AB, X and AB. Removing the occurrence at
    // 3–4 leaves AB, X and CD, and the single byte X is dropped.
    piecesAfter(FILTERED_UNIT{"AB", {2, 1}, 3, 4}, rna, cuts, pieces);
    EXPECT_EQ(textsOf(pieces), (std::vector<std::string>{"AB", "CD"}));
    // With only the cut at 1, bytes 3–4 still sit inside the piece XAB, and the call must throw.
    EXPECT_THROW(piecesAfter(FILTERED_UNIT{"AB", {1}, 3, 4}, rna, cuts, pieces), std::invalid_argument);
}

// The key tells states apart by text and by where the segments start, and by nothing else.
TEST(StateKey, DistinguishesSegmentationsOfOneText) {
    // The four segmentations of "abcd", plus "abcde", must each add a new key; `key` is reused as
    // the output buffer on every call.
    std::set<std::string> keys;
    std::string key;
    for (const std::vector<std::string>& segments : std::vector<std::vector<std::string>>{
             {"abcd"}, {"ab", "cd"}, {"abc", "d"}, {"a", "bcd"}, {"abcde"}}) {
        std::vector<std::string> strings = segments;
        stateKey(Pieces(strings.begin(), strings.end()), key);
        EXPECT_TRUE(keys.insert(key).second) << segments.size();
    }
    // The same segmentation given again must produce a key already in the set.
    std::vector<std::string> again = {"ab", "cd"};
    stateKey(Pieces(again.begin(), again.end()), key);
    EXPECT_EQ(keys.count(key), 1U);
}

}  // namespace
}  // namespace motifloom
