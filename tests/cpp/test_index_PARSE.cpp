/*
 * Tests how targets are laid into one text and how a parse of that text, given as phrases of
 * start, end and source, becomes a plan of joins. A LAYOUT is built first and every parse call
 * reads it. Good parses must give a plan whose size equals the joins counted and which replays the
 * targets. Bad parses must throw std::logic_error. The reuses of a parse are counted per reused
 * text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "helpers.h"
#include "index_PARSE.h"

namespace motifloom {
namespace {

using testing::replays;
// A phrase with source N takes no reuse; the bad cases show such a phrase must be a single byte.
constexpr std::uint64_t N = kNoSource;

TEST(Layout, LaysTargetsOfTwoOrMoreBytesInTheCallersOrder) {
    const LAYOUT layout({"xyz", "a", "", "ab", "xyz"});
    EXPECT_EQ(layout.text, "xyzabxyz");
    EXPECT_EQ(layout.target, (std::vector<std::uint64_t>{0, 3, 4}));
    // Targets "a" and "" are left out, so target keeps the caller's indices 0, 3 and 4, and offset
    // ends with the text's length: three kept targets give four offsets.
    EXPECT_EQ(layout.offset, (std::vector<std::uint64_t>{0, 3, 5, 8}));
}

struct PlanCase {
    const char* name;
    std::vector<std::string> targets;
    PARSE parse;
    std::uint64_t joins;
};

class PlanOfParse : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanOfParse, BuildsEveryTargetInPhrasesLessTargetsJoins) {
    const PlanCase& c = GetParam();
    const LAYOUT layout(c.targets);
    // Joins are the phrases less the kept targets: "abracadabra" has 8 phrases and 1 target, so 7;
    // "sources in earlier targets" has 5 phrases and 2 kept targets, so 3.
    EXPECT_EQ(parseJoins(layout, c.parse), c.joins);
    const PLAN plan = planOfParse(layout, c.parse);
    EXPECT_EQ(plan.size(), c.joins);
    EXPECT_TRUE(replays(c.targets, plan));
}

INSTANTIATE_TEST_SUITE_P(
    Parses, PlanOfParse,
    ::testing::Values(
        PlanCase{"bytes", {"abc"}, {{0, 1, N}, {1, 2, N}, {2, 3, N}}, 2},
        // ABRA, CAD, then ABRA again from its first occurrence.
        PlanCase{"abracadabra",
                 {"ABRACADABRA"},
                 {{0, 1, N}, {1, 2, N}, {2, 3, N}, {3, 4, N}, {4, 5, N}, {5, 6, N}, {6, 7, N}, {7, 11, 0}},
                 7},
        // The source of the last phrase is itself made of a reuse: aa, aaaa from aa aa, then aaaa.
        PlanCase{"nested", {"aaaaaaaa"}, {{0, 1, N}, {1, 2, N}, {2, 4, 0}, {4, 8, 0}}, 3},
        PlanCase{"sources in earlier targets",
                 {"", "abc", "x", "zabc"},
                 {{0, 1, N}, {1, 2, N}, {2, 3, N}, {3, 4, N}, {4, 7, 0}},
                 3},
        PlanCase{"whole target reused", {"abab", "abab"}, {{0, 1, N}, {1, 2, N}, {2, 4, 0}, {4, 8, 0}}, 2},
        PlanCase{"nothing to build", {"a", ""}, {}, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores, so each space becomes an
        // underscore.
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

struct BadCase {
    const char* name;
    std::string target;
    PARSE parse;
};

class PlanOfBadParse : public ::testing::TestWithParam<BadCase> {};

TEST_P(PlanOfBadParse, IsRejected) {
    const LAYOUT layout({GetParam().target});
    EXPECT_THROW(planOfParse(layout, GetParam().parse), std::logic_error);
}

INSTANTIATE_TEST_SUITE_P(
    Parses, PlanOfBadParse,
    ::testing::Values(
        // "bc" is taken from inside the reused "abc", which is never split.
        BadCase{
            "source_inside_a_phrase", "abcabcbc", {{0, 1, N}, {1, 2, N}, {2, 3, N}, {3, 6, 0}, {6, 8, 4}}},
        BadCase{"long_phrase_without_source", "abab", {{0, 2, N}, {2, 4, 0}}},
        BadCase{"overlapping_source", "aaa", {{0, 1, N}, {1, 3, 0}}},
        BadCase{"unequal_source", "abba", {{0, 1, N}, {1, 2, N}, {2, 4, 0}}},
        BadCase{"gap", "abab", {{0, 1, N}, {2, 4, 0}}},
        // The sources "ab" at 0 and "bc" at 1 cannot both be nodes.
        BadCase{"crossing_sources", "abcabbc", {{0, 1, N}, {1, 2, N}, {2, 3, N}, {3, 5, 0}, {5, 7, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReusedOfParse, CountsReusesInOrderOfFirstUse) {
    const LAYOUT layout({"abcdcdab", "ab"});
    const PARSE parse{{0, 1, N}, {1, 2, N}, {2, 3, N}, {3, 4, N}, {4, 6, 2}, {6, 8, 0}, {8, 10, 0}};
    EXPECT_TRUE(replays({"abcdcdab", "ab"}, planOfParse(layout, parse)));
    EXPECT_EQ(reusedOfParse(layout, parse),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"cd", 1}, {"ab", 2}}));
}

}  // namespace
}  // namespace motifloom
