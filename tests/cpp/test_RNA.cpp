/*
 * Checks how an RNA record is built from strings and how its segments are cut. The constructor
 * sorts its argument vector in place and joins the strings of two or more bytes, in that order,
 * into `seq`. `starts` holds each segment's first byte, and `startOf`/`endOf` give, for every
 * byte, the bounds of the segment holding it. cutAt splits a segment after a byte and reports what
 * the cut leaves; restoreAt undoes it; upperBound counts the joins needed with no reuse. A
 * randomized test checks the tiling invariants on arbitrary inputs.
 */
#include <gtest/gtest.h>

#include <random>

#include "RNA.h"

namespace motifloom {
namespace {

using Positions = std::vector<std::uint64_t>;

// `input` is what the constructor receives and `sorted` is how that same vector must look
// afterwards. `starts` lists each segment's first byte, and `startOf` and `endOf` hold one entry
// per byte of `seq`.
struct BuildCase {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> sorted;
    std::string seq;
    Positions starts;
    Positions startOf;
    Positions endOf;
};

class RnaBuild : public ::testing::TestWithParam<BuildCase> {};

// `strings` is a mutable copy because the constructor sorts it; the test checks that sorting as
// well as the record.
TEST_P(RnaBuild, JoinsSortedSegmentsWithTheirBounds) {
    const BuildCase& c = GetParam();
    std::vector<std::string> strings = c.input;
    const RNA rna(strings);
    EXPECT_EQ(strings, c.sorted);
    EXPECT_EQ(rna.seq, c.seq);
    EXPECT_EQ(rna.starts, c.starts);
    EXPECT_EQ(rna.startOf, c.startOf);
    EXPECT_EQ(rna.endOf, c.endOf);
}

// Strings shorter than two bytes stay in the sorted vector but never reach `seq`. Order is plain
// byte order: "BA" comes before "ab", a prefix comes before its extensions, and "\xc3\xa9" comes
// after "zz" because bytes compare as unsigned. In sorted_first, "abcba" gives bytes 0–2 the
// bounds 0 and 2 and bytes 3–4 the bounds 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RnaBuild,
    ::testing::Values(
        BuildCase{"empty", {}, {}, "", {}, {}, {}},
        BuildCase{"only_short_strings", {"", "A", "B"}, {"", "A", "B"}, "", {}, {}, {}},
        BuildCase{"repeats_kept", {"AB", "AB"}, {"AB", "AB"}, "ABAB", {0, 2}, {0, 0, 2, 2}, {1, 1, 3, 3}},
        BuildCase{
            "sorted_first", {"ba", "abc"}, {"abc", "ba"}, "abcba", {0, 3}, {0, 0, 0, 3, 3}, {2, 2, 2, 4, 4}},
        BuildCase{"short_skipped",
                  {"CA", "B", "AB"},
                  {"AB", "B", "CA"},
                  "ABCA",
                  {0, 2},
                  {0, 0, 2, 2},
                  {1, 1, 3, 3}},
        BuildCase{
            "upper_before_lower", {"ab", "BA"}, {"BA", "ab"}, "BAab", {0, 2}, {0, 0, 2, 2}, {1, 1, 3, 3}},
        BuildCase{
            "prefix_first", {"ABA", "AB"}, {"AB", "ABA"}, "ABABA", {0, 2}, {0, 0, 2, 2, 2}, {1, 1, 4, 4, 4}},
        BuildCase{"high_bytes_last",
                  {"\xc3\xa9", "zz"},
                  {"zz", "\xc3\xa9"},
                  "zz\xc3\xa9",
                  {0, 2},
                  {0, 0, 2, 2},
                  {1, 1, 3, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A segment of n bytes costs n − 1 joins, so "ABC" and "DE" need 2 + 1 = 3. The same count comes
// from the segments as pieces, and an empty record or empty pieces give 0.
TEST(RnaUpperBound, IsJoinsWithoutReuse) {
    std::vector<std::string> strings = {"ABC", "DE"};
    EXPECT_EQ(upperBound(RNA(strings)), 3U);
    EXPECT_EQ(upperBound(RNA()), 0U);
    EXPECT_EQ(upperBound(segmentsOf(RNA(strings))), 3U);
    EXPECT_EQ(upperBound(Pieces{}), 0U);
}

// A cut after byte 1 splits "ABCD" into AB and CD. Cutting again at 1, or at the last byte 3,
// lands on a segment end and changes nothing.
TEST(RnaCut, SplitsOnlyInsideASegment) {
    std::vector<std::string> strings = {"ABCD"};
    RNA rna(strings);
    cutAt(rna.startOf, rna.endOf, 1);
    EXPECT_EQ(rna.startOf, (Positions{0, 0, 2, 2}));
    EXPECT_EQ(rna.endOf, (Positions{1, 1, 3, 3}));
    cutAt(rna.startOf, rna.endOf, 1);  // already a segment end
    cutAt(rna.startOf, rna.endOf, 3);
    EXPECT_EQ(rna.startOf, (Positions{0, 0, 2, 2}));
    EXPECT_EQ(rna.endOf, (Positions{1, 1, 3, 3}));
}

// Every record, whatever its input, tiles its text with sorted segments of two or more bytes.
TEST(RnaInvariants, HoldForRandomInputs) {
    // A fixed seed makes the rounds repeatable. Each round uses up to five strings of up to five
    // bytes, drawn from two letters, a zero byte and a high byte, so embedded NULs and unsigned
    // ordering are both exercised.
    std::mt19937 gen(12345);
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> strings(gen() % 6);
        for (auto& s : strings) {
            s.resize(gen() % 6);
            for (auto& c : s) c = static_cast<char>("ab\x00\xff"[gen() % 4]);
        }
        const RNA rna(strings);
        ASSERT_EQ(rna.startOf.size(), rna.seq.size());
        ASSERT_EQ(rna.endOf.size(), rna.seq.size());
        std::vector<std::string> segments;
        for (std::size_t k = 0; k < rna.starts.size(); ++k) {
            const std::uint64_t s = rna.starts[k];
            const std::uint64_t e = rna.endOf[s];
            // Segments are contiguous: the first starts at 0 and each later one starts one past
            // the previous segment's end.
            ASSERT_EQ(s, k == 0 ? 0 : rna.endOf[rna.starts[k - 1]] + 1);
            ASSERT_GE(e - s + 1, 2U);
            for (std::uint64_t q = s; q <= e; ++q) {
                ASSERT_EQ(rna.startOf[q], s);
                ASSERT_EQ(rna.endOf[q], e);
            }
            segments.push_back(rna.seq.substr(s, e - s + 1));
        }
        // The last segment ends on the last byte, so the segments cover all of `seq`.
        if (!rna.starts.empty()) {
            ASSERT_EQ(rna.endOf[rna.starts.back()], rna.seq.size() - 1);
        }
        ASSERT_TRUE(std::is_sorted(segments.begin(), segments.end()));
        // Every input string of two or more bytes becomes a segment, duplicates included, so the
        // two counts must match.
        std::size_t kept = 0;
        for (const auto& s : strings) kept += s.size() >= 2 ? 1 : 0;
        ASSERT_EQ(segments.size(), kept);
    }
}

// `p` is the byte after which to cut, and `kind` is what cutAt must report.
struct CutCase {
    const char* name;
    std::uint64_t p;
    CutKind kind;
};

class RnaCutKind : public ::testing::TestWithParam<CutCase> {};

// In "ABCDE" + "FG": what each cut leaves, and that restoring it gives the record back.
TEST_P(RnaCutKind, NamesWhatTheCutLeavesAndRestores) {
    const CutCase& c = GetParam();
    std::vector<std::string> strings = {"ABCDE", "FG"};
    const RNA before(strings);
    RNA rna = before;
    EXPECT_EQ(cutAt(rna.startOf, rna.endOf, c.p), c.kind);
    // A cut that reports none must leave the bounds untouched.
    if (c.kind == CutKind::none) {
        EXPECT_EQ(rna.endOf, before.endOf);
        return;
    }
    // After a real cut, byte p ends a segment and byte p + 1 starts one.
    EXPECT_EQ(rna.endOf[c.p], c.p);
    EXPECT_EQ(rna.startOf[c.p + 1], c.p + 1);
    restoreAt(rna.startOf, rna.endOf, c.p);
    EXPECT_EQ(rna.startOf, before.startOf);
    EXPECT_EQ(rna.endOf, before.endOf);
}

// The text is "ABCDEFG", with segments at bytes 0–4 and 5–6. A cut at 0 isolates A, a cut at 3
// isolates E, and a cut at 1 leaves AB and CDE. A cut at 5 splits FG into two single bytes and is
// reported as leftByte. Byte 4 already ends a segment.
INSTANTIATE_TEST_SUITE_P(Cases, RnaCutKind,
                         ::testing::Values(CutCase{"one_byte_on_the_left", 0, CutKind::leftByte},
                                           CutCase{"one_byte_on_the_right", 3, CutKind::rightByte},
                                           CutCase{"two_pieces", 1, CutKind::twoPieces},
                                           CutCase{"two_byte_segment", 5, CutKind::leftByte},
                                           CutCase{"at_a_segment_end", 4, CutKind::none}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
