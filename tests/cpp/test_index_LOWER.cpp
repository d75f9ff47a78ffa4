/*
 * Checks the copy-based lower bound on the assembly index against brute force. Small helpers
 * recompute by exhaustion which spans are earlier copies within one target, the fewest phrases of
 * single bytes and such copies, and the longest copy at each position. The bound is held to hand
 * cases where it equals the index, and to random and exhaustive short inputs where it must not
 * exceed it. The same holds for the partial bound a stopped reading leaves, and for run contexts
 * that stop by request or by memory budget.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "depthFirst.h"
#include "helpers.h"
#include "index_GREEDY.h"
#include "index_LOWER.h"
#include "main.h"

namespace motifloom {
namespace {

// One to three targets of up to longest bytes each, drawn from letters byte values counting down
// from 0xfe, so 20 letters run from 0xfe down to 0xeb and exercise bytes above the ASCII range.
std::vector<std::string> randomTargets(std::mt19937& gen, int letters, std::size_t longest) {
    std::vector<std::string> targets(1 + gen() % 3);
    for (std::string& t : targets) {
        t.resize(gen() % (longest + 1));
        for (char& ch : t) ch = static_cast<char>(0xfe - gen() % letters);
    }
    return targets;
}

// Index of the target holding position, found as the last offset not above it. With offsets {0, 3,
// 3, 7}, position 3 puts upper_bound at 7, index 3, and minus one gives 2, so the empty target 1
// is passed over.
std::uint64_t targetOf(const LAYOUT& layout, std::uint64_t position) {
    return std::upper_bound(layout.offset.begin(), layout.offset.end(), position) - layout.offset.begin() - 1;
}

// text[i, j) may be a copy: it occurs earlier, ending by i, inside one target.
bool copyable(const LAYOUT& layout, std::uint64_t i, std::uint64_t j) {
    const std::uint64_t len = j - i;
    // Each start s with s + len <= i keeps the source wholly before i, so it may touch the span
    // but never overlap it. len must be above zero, as it always is for callers with j > i.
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
        // best[k] is the fewest phrases for the target's first k bytes; UINT64_MAX marks a prefix
        // not yet reached, which single bytes always reach in the end.
        std::vector<std::uint64_t> best(b - a + 1, UINT64_MAX);
        best[0] = 0;
        for (std::uint64_t j = a + 1; j <= b; ++j) {
            for (std::uint64_t i = a; i < j; ++i) {
                // A phrase is a single byte or an earlier copy. For aaaa, best runs 0, 1, 2, 3, 3:
                // aaa cannot end with a copied aa, whose source would overlap it, but aaaa ends
                // with aa copied from bytes 0 to 2.
                if (best[i - a] != UINT64_MAX && (j - i == 1 || copyable(layout, i, j)))
                    best[j - a] = std::min(best[j - a], best[i - a] + 1);
            }
        }
        total += best[b - a];
    }
    return total;
}

class CopyParse : public ::testing::TestWithParam<int> {};

// The phrases must tile the text in order from 0 to its end, none crossing a target boundary. A
// phrase with no source is a single byte. A copy's source ends by the copy's start, lies in one
// target and matches its bytes.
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
            // Copies are only sought up to the end of i's target, so none runs into the next
            // target.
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

// run_of_8 expects 3, the joins of a into aa, aaaa and then aaaaaaaa; nothing_to_build expects 0
// for targets of at most one byte.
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

// The targets of `layout` as `reading` reads them, cut after `read` bytes: the part a stop leaves read.
std::vector<std::string> readPart(const LAYOUT& layout, READING reading, std::uint64_t read) {
    // offset has one more entry than there are targets.
    const std::size_t laid = layout.offset.size() - 1;
    std::vector<std::string> part;
    for (std::size_t k = 0; k < laid && read > 0; ++k) {
        // lastFirst takes targets from the last, backwards reverses each one, and the target where
        // read runs out is cut short: for {ab, cde} with both set and read 4, the part is {edc,
        // b}.
        const std::size_t t = reading.lastFirst ? laid - 1 - k : k;
        std::string text = layout.text.substr(layout.offset[t], layout.offset[t + 1] - layout.offset[t]);
        if (reading.backwards) std::reverse(text.begin(), text.end());
        if (text.size() > read) text.resize(read);
        read -= text.size();
        part.push_back(std::move(text));
    }
    return part;
}

// Every problem of one or two targets over `letters` letters with `total` bytes in all.
std::vector<std::vector<std::string>> everyProblem(int letters, std::size_t total) {
    // texts grows in blocks of equal length; each new length extends every string of the previous
    // block by each letter, so it holds letters to the power length strings of each length up to
    // total.
    std::vector<std::string> texts{""};
    for (std::size_t length = 1; length <= total; ++length) {
        const std::size_t from = texts.size();
        // Walking back from the end meets the previous block first, and the first shorter string
        // ends the walk.
        for (std::size_t k = from; k-- > 0;) {
            if (texts[k].size() != length - 1) break;
            for (int l = 0; l < letters; ++l) texts.push_back(texts[k] + static_cast<char>('a' + l));
        }
    }
    std::vector<std::vector<std::string>> problems;
    for (const std::string& a : texts) {
        if (a.size() == total) problems.push_back({a});
        for (const std::string& b : texts) {
            // Pairs are ordered and may repeat a string, so both {ab, ba} and {ba, ab} appear, and
            // so does {ab, ab} when total is 4.
            if (a.size() >= 2 && b.size() >= 2 && a.size() + b.size() == total) problems.push_back({a, b});
        }
    }
    return problems;
}

// What a stop leaves: the copy bound of the part read, wherever the reading stopped, never passes
// the index of the whole, on every short problem.
struct ShortProblems {
    const char* name;
    int letters;
    std::size_t total;
};

class PartBoundAgainstIndex : public ::testing::TestWithParam<ShortProblems> {};

TEST_P(PartBoundAgainstIndex, NeverPassesTheIndexOfTheWhole) {
    for (const std::vector<std::string>& targets : everyProblem(GetParam().letters, GetParam().total)) {
        const std::uint64_t index = testing::exactAssemblyIndex(targets);
        const LAYOUT layout(targets);
        for (const READING reading : readingsOf(layout.target.size())) {
            // read runs from 0, an empty part, to the whole text, so every point where a reading
            // could stop is tried.
            for (std::uint64_t read = 0; read <= layout.text.size(); ++read) {
                RunContext ctx;
                std::uint64_t bound = 0;
                // The part is already laid out in the reading's order, so it is bounded under the
                // default reading.
                copyBoundInto(LAYOUT(readPart(layout, reading, read)), READING{}, ctx, bound);
                ASSERT_LE(bound, index) << ::testing::PrintToString(targets) << " read " << read;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Every, PartBoundAgainstIndex,
                         ::testing::Values(ShortProblems{"two_letters_of_9", 2, 9},
                                           ShortProblems{"two_letters_of_10", 2, 10},
                                           ShortProblems{"three_letters_of_7", 3, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string randomDna(std::size_t length, unsigned seed) {
    std::mt19937 gen(seed);
    std::string text(length, 'a');
    for (char& ch : text) ch = "ACGT"[gen() % 4];
    return text;
}

// Stopped after each number of polls in turn, a reading leaves the bound of what it read: it
// only rises with the polls, and reaches the whole reading's bound.
TEST(CopyBoundInto, AStopPartWayLeavesABoundThatRisesToTheWhole) {
    const LAYOUT layout({randomDna(30000, 3), randomDna(20000, 4)});
    for (const READING reading : readingsOf(layout.target.size())) {
        RunContext whole;
        std::uint64_t full = 0;
        copyBoundInto(layout, reading, whole, full);
        std::uint64_t last = 0;
        // Each pass allows 7 more polls than the last, until a reading finishes and breaks the
        // loop with the whole bound.
        for (int polls = 0;; polls += 7) {
            RunContext ctx;
            int left = polls;
            // left counts the polls allowed: with polls at 0 the first poll stops the run, and
            // with 7 the eighth does.
            ctx.stopRequested = [&] { return --left < 0; };
            std::uint64_t bound = 0;
            try {
                copyBoundInto(layout, reading, ctx, bound);
                EXPECT_EQ(bound, full);
                break;
            } catch (const RunStopped&) {
            }
            EXPECT_GE(bound, last) << polls << " polls";
            EXPECT_LT(bound, full) << polls << " polls";
            last = bound;
        }
        // last comes from the final stop before the run that finished, so by then more than half
        // the whole bound must already be counted.
        EXPECT_GT(last, full / 2);
    }
}

// The automaton is held against the budget as it grows: a budget below what it takes stops the
// reading for memory, with a bound of what it read, and gives back all it held.
TEST(CopyBoundInto, HoldsTheAutomatonWithinTheBudget) {
    const LAYOUT layout({randomDna(200000, 5)});
    RunContext free;
    std::uint64_t full = 0;
    copyBoundInto(layout, READING{}, free, full);
    // Run with no budget, the peak lies between 40 and 70 bytes per text byte, and everything held
    // is given back at the end.
    EXPECT_GT(free.stats.peakBytes, 40 * layout.text.size());
    EXPECT_LT(free.stats.peakBytes, 70 * layout.text.size());
    EXPECT_EQ(free.held(), 0u);
    RunContext exact;
    // A budget equal to that peak is enough for the same bound, so a budget is met when usage
    // reaches it exactly.
    exact.memoryBudget = free.stats.peakBytes;
    std::uint64_t fits = 0;
    copyBoundInto(layout, READING{}, exact, fits);
    EXPECT_EQ(fits, full);
    RunContext half;
    half.memoryBudget = free.stats.peakBytes / 2;
    std::uint64_t part = 0;
    // Half the peak throws RunStopped and records memory as the reason. The peak still stays
    // within the budget, and a part bound between a quarter of the whole and the whole is written.
    EXPECT_THROW(copyBoundInto(layout, READING{}, half, part), RunStopped);
    EXPECT_EQ(half.stopped, StopReason::memory);
    EXPECT_LE(half.stats.peakBytes, half.memoryBudget);
    EXPECT_EQ(half.held(), 0u);
    EXPECT_GT(part, full / 4);
    EXPECT_LT(part, full);
}

TEST(CopyLowerBound, LetsAStopThrough) {
    std::mt19937 gen(3);
    std::string text(100000, 'a');
    for (char& ch : text) ch = "ACGT"[gen() % 4];
    RunContext ctx;
    // With a stop asked on every poll, copyLowerBound must throw RunStopped rather than return a
    // partial result.
    ctx.stopRequested = [] { return true; };
    EXPECT_THROW(copyLowerBound(LAYOUT({text}), ctx), RunStopped);
}

}  // namespace
}  // namespace motifloom
