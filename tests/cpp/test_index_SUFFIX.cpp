/*
 * Checks the suffix array built from a layout's joined text against brute force. For each
 * parameterized set of targets it verifies the ranks, the sorted order and the common-prefix
 * lengths. It then checks, for every start and length, the occurrences occurrencesOf reports and
 * the longest repeat from longestRepeatAt, using plain string scans. A separate case checks the
 * result of an empty layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index_SUFFIX.h"

namespace motifloom {
namespace {

struct SuffixCase {
    const char* name;
    std::vector<std::string> targets;
};

class Suffix : public ::testing::TestWithParam<SuffixCase> {};

// Against a brute force over every place and length: the array is the sorted suffixes, and the
// occurrences and the longest repeat are what a scan of the text finds.
TEST_P(Suffix, AgreesWithAScanOfTheText) {
    const LAYOUT layout(GetParam().targets);
    const std::string& text = layout.text;
    RunContext ctx;
    const SUFFIX s = suffixOf(layout, ctx);
    ASSERT_EQ(s.sa.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // rank is the inverse of sa: the suffix placed i-th must report rank i.
        ASSERT_EQ(s.rank[s.sa[i]], i);
        if (i == 0) continue;
        const std::string_view a = std::string_view(text).substr(s.sa[i - 1]);
        const std::string_view b = std::string_view(text).substr(s.sa[i]);
        // Suffixes at different positions have different lengths, so no two are equal, and a
        // strict order between neighbours proves the whole array sorted.
        ASSERT_LT(a, b);
        std::size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
        // lcp[i] is the prefix shared with the entry before it; lcp[0] has no neighbour and is not
        // checked.
        ASSERT_EQ(s.lcp[i], common);
    }
    for (std::uint64_t p = 0; p < text.size(); ++p) {
        const std::uint64_t end = targetEnd(layout, p);
        std::uint64_t longest = 0;
        // Lengths are bounded by targetEnd(layout, p), so each tested piece starts at p and stops
        // there at the latest.
        for (std::uint64_t len = 1; p + len <= end; ++len) {
            std::vector<std::uint32_t> expected;
            for (std::size_t t = 0; t + 1 < layout.offset.size(); ++t) {
                // Expected occurrences lie wholly inside one target, between offset[t] and
                // offset[t + 1]. Targets and q both ascend, so the list comes out in position
                // order.
                for (std::uint64_t q = layout.offset[t]; q + len <= layout.offset[t + 1]; ++q) {
                    if (text.compare(q, len, text, p, len) == 0)
                        expected.push_back(static_cast<std::uint32_t>(q));
                }
            }
            EXPECT_EQ(occurrencesOf(s, layout, p, len), expected) << p << " " << len;
            // Anywhere else in the text, across targets too: that is all a suffix array says.
            for (std::uint64_t q = 0; q + len <= text.size(); ++q) {
                // len only grows, so the last assignment is the greatest repeating length; longest
                // stays 0 when no other place matches.
                if (q != p && text.compare(q, len, text, p, len) == 0) longest = len;
            }
        }
        EXPECT_EQ(longestRepeatAt(s, layout, p), longest) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Suffix,
                         ::testing::Values(SuffixCase{"one_byte_repeated", {"aaaaaaa"}},
                                           SuffixCase{"abracadabra", {"abracadabra"}},
                                           SuffixCase{"no_repeat", {"abcdefg"}},
                                           SuffixCase{"across_targets", {"abab", "ba", "x", "babab"}},
                                           SuffixCase{"all_bytes", {std::string("\x00\xff\x00\xff\x7f", 5)}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Suffix, EmptyLayout) {
    RunContext ctx;
    // Targets "a" and "" must give a suffix array with no entries.
    const LAYOUT layout(std::vector<std::string>{"a", ""});
    EXPECT_TRUE(suffixOf(layout, ctx).sa.empty());
}

}  // namespace
}  // namespace motifloom
