#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "depthFirst.h"
#include "helpers.h"
#include "index_GREEDY.h"
#include "index_LOWER.h"
#include "main.h"

namespace motifloom {
namespace {

std::vector<std::string> randomTargets(std::mt19937& gen, int letters, std::size_t longest) {
    std::vector<std::string> targets(1 + gen() % 3);
    for (std::string& t : targets) {
        t.resize(gen() % (longest + 1));
        for (char& ch : t) ch = static_cast<char>(0xfe - gen() % letters);
    }
    return targets;
}

std::uint64_t targetOf(const LAYOUT& layout, std::uint64_t position) {
    return std::upper_bound(layout.offset.begin(), layout.offset.end(), position) - layout.offset.begin() - 1;
}

// text[i, j) may be a copy: it occurs earlier, ending by i, inside one target.
bool copyable(const LAYOUT& layout, std::uint64_t i, std::uint64_t j) {
    const std::uint64_t len = j - i;
    for (std::uint64_t s = 0; s + len <= i; ++s) {
        if (targetOf(layout, s) == targetOf(layout, s + len - 1) &&
            layout.text.compare(s, len, layout.text, i, len) == 0)
            return true;
    }
    return false;
}

// The fewest phrases by trying every parse, target by target.
std::uint64_t fewestPhrases(const LAYOUT& layout) {
    std::uint64_t total = 0;
    for (std::size_t t = 0; t + 1 < layout.offset.size(); ++t) {
        const std::uint64_t a = layout.offset[t], b = layout.offset[t + 1];
        std::vector<std::uint64_t> best(b - a + 1, UINT64_MAX);
        best[0] = 0;
        for (std::uint64_t j = a + 1; j <= b; ++j) {
            for (std::uint64_t i = a; i < j; ++i) {
                if (best[i - a] != UINT64_MAX && (j - i == 1 || copyable(layout, i, j)))
                    best[j - a] = std::min(best[j - a], best[i - a] + 1);
            }
        }
        total += best[b - a];
    }
    return total;
}

class CopyParse : public ::testing::TestWithParam<int> {};

TEST_P(CopyParse, IsAValidParseWithTheFewestPhrases) {
    const int letters = GetParam();
    std::mt19937 gen(17 + letters);
    for (int round = 0; round < 200; ++round) {
        const std::vector<std::string> targets = randomTargets(gen, letters, 14);
        const LAYOUT layout(targets);
        RunContext ctx;
        const PARSE parse = copyParse(layout, ctx);
        std::uint64_t at = 0;
        for (const PHRASE& p : parse) {
            ASSERT_EQ(p.start, at);
            ASSERT_EQ(targetOf(layout, p.start), targetOf(layout, p.end - 1));
            if (p.source == kNoSource) {
                ASSERT_EQ(p.end - p.start, 1u);
            } else {
                const std::uint64_t len = p.end - p.start;
                ASSERT_LE(p.source + len, p.start);
                ASSERT_EQ(targetOf(layout, p.source), targetOf(layout, p.source + len - 1));
                ASSERT_EQ(layout.text.compare(p.source, len, layout.text, p.start, len), 0);
            }
            at = p.end;
        }
        ASSERT_EQ(at, layout.text.size());
        ASSERT_EQ(parse.size(), fewestPhrases(layout)) << ::testing::PrintToString(targets);
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, CopyParse, ::testing::Values(1, 2, 3, 20));

class EarlierCopyLengths : public ::testing::TestWithParam<int> {};

TEST_P(EarlierCopyLengths, AreTheLongestCopiesStartingAtEachPosition) {
    const int letters = GetParam();
    std::mt19937 gen(41 + letters);
    for (int round = 0; round < 200; ++round) {
        const std::vector<std::string> targets = randomTargets(gen, letters, 14);
        const LAYOUT layout(targets);
        RunContext ctx;
        const std::vector<std::uint64_t> lengths = earlierCopyLengths(layout, ctx);
        ASSERT_EQ(lengths.size(), layout.text.size());
        for (std::uint64_t i = 0; i < layout.text.size(); ++i) {
            const std::uint64_t end = layout.offset[targetOf(layout, i) + 1];
            std::uint64_t longest = 0;
            for (std::uint64_t j = i + 1; j <= end; ++j) {
                if (copyable(layout, i, j)) longest = j - i;
            }
            ASSERT_EQ(lengths[i], longest) << ::testing::PrintToString(targets) << " at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, EarlierCopyLengths, ::testing::Values(1, 2, 3, 20));

// The bound must never pass the index, and on these inputs it is the index.
struct TightCase {
    const char* name;
    std::vector<std::string> targets;
    std::uint64_t bound;
};

class TightBound : public ::testing::TestWithParam<TightCase> {};

TEST_P(TightBound, ReachesTheIndex) {
    const TightCase& c = GetParam();
    RunContext ctx;
    EXPECT_EQ(copyLowerBound(LAYOUT(c.targets), ctx), c.bound);
    EXPECT_EQ(testing::exactAssemblyIndex(c.targets), c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    HandCases, TightBound,
    ::testing::Values(TightCase{"abracadabra", {"ABRACADABRA"}, 7}, TightCase{"run_of_8", {"aaaaaaaa"}, 3},
                      TightCase{"nothing_to_build", {"", "a"}, 0},
                      TightCase{"duplicate_targets", {"abab", "x", "abab"}, 2},
                      // Forwards b|a|ba|ab takes 4 phrases; backwards b|a|a|ba|b takes 5.
                      TightCase{"tighter_read_backwards", {"babaab"}, 4},
                      TightCase{"target_inside_another", {"bc", "abcd"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

class BoundAgainstIndex : public ::testing::TestWithParam<int> {};

// The exhaustive search is the reference index.
TEST_P(BoundAgainstIndex, NeverPassesTheIndex) {
    const int letters = GetParam();
    std::mt19937 gen(31 + letters);
    for (int round = 0; round < 80; ++round) {
        const std::vector<std::string> targets = randomTargets(gen, letters, 12);
        const std::uint64_t index = testing::searchedIndex(targets, round);
        RunContext ctx;
        ASSERT_LE(copyLowerBound(LAYOUT(targets), ctx), index) << ::testing::PrintToString(targets);
    }
}

INSTANTIATE_TEST_SUITE_P(Alphabets, BoundAgainstIndex, ::testing::Values(1, 2, 3, 20));

TEST(CopyLowerBound, LetsAStopThrough) {
    std::mt19937 gen(3);
    std::string text(100000, 'a');
    for (char& ch : text) ch = "ACGT"[gen() % 4];
    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    EXPECT_THROW(copyLowerBound(LAYOUT({text}), ctx), RunStopped);
}

}  // namespace
}  // namespace motifloom
