/*
 * Checks repeatedTexts against a brute force over every slice of random targets. The found texts
 * and their positions must match exactly, with each text appearing once, ordered by first position
 * and then by length. A second case checks that a small budget makes the call report failure.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "index_TEXTS.h"

namespace motifloom {
namespace {

// Every text of two bytes or more inside one target whose first and last occurrences do not
// overlap, with its occurrences, by looking at every slice.
std::map<std::string, std::vector<std::uint64_t>> bruteForce(const LAYOUT& layout) {
    // Maps each slice of two or more bytes inside one target to its starts. The starts come out
    // ascending because i rises.
    std::map<std::string, std::vector<std::uint64_t>> at;
    for (std::size_t t = 0; t + 1 < layout.offset.size(); ++t) {
        for (std::uint64_t i = layout.offset[t]; i < layout.offset[t + 1]; ++i) {
            for (std::uint64_t j = i + 2; j <= layout.offset[t + 1]; ++j)
                at[layout.text.substr(i, j - i)].push_back(i);
        }
    }
    std::map<std::string, std::vector<std::uint64_t>> repeated;
    for (auto& [text, pos] : at) {
        // A text is kept when its first and last starts are at least its length apart. In "aaaa",
        // "aa" starts at 0, 1 and 2, and 0 + 2 <= 2 keeps it. "aaa" starts at 0 and 1, and 0 + 3 >
        // 1 drops it.
        if (pos.front() + text.size() <= pos.back()) repeated[text] = pos;
    }
    return repeated;
}

TEST(RepeatedTexts, AreEveryTextThatRepeatsWithoutOverlapInOrder) {
    std::mt19937 gen(5);
    for (int round = 0; round < 200; ++round) {
        // One to three targets of 0 to 13 bytes, over an alphabet of one, two or three letters
        // chosen by the round, so repeats are frequent.
        std::vector<std::string> targets(1 + gen() % 3);
        for (std::string& t : targets) {
            t.resize(gen() % 14);
            for (char& c : t) c = static_cast<char>('a' + gen() % (1 + round % 3));
        }
        const LAYOUT layout(targets);
        RunContext ctx;
        std::vector<REPEATED_TEXT> found;
        ASSERT_TRUE(repeatedTexts(layout, 1000000, ctx, found));
        std::map<std::string, std::vector<std::uint64_t>> got;
        for (std::size_t k = 0; k < found.size(); ++k) {
            // Keyed by the text at its first position, so the same text reported twice collapses
            // into one entry and makes the size check fail.
            got[layout.text.substr(found[k].pos.front(), found[k].len)] = found[k].pos;
            if (k > 0) {
                const REPEATED_TEXT& a = found[k - 1];
                const REPEATED_TEXT& b = found[k];
                ASSERT_TRUE(a.pos.front() < b.pos.front() ||
                            (a.pos.front() == b.pos.front() && a.len < b.len));
            }
        }
        ASSERT_EQ(got.size(), found.size()) << "a text found twice";
        ASSERT_EQ(got, bruteForce(layout)) << ::testing::PrintToString(targets);
    }
}

TEST(RepeatedTexts, GiveUpPastTheirBudget) {
    const LAYOUT layout(std::vector<std::string>{"abababababababab"});
    RunContext ctx;
    std::vector<REPEATED_TEXT> found;
    // A budget of 10 is too little for this 16-byte text, so the call must return false.
    EXPECT_FALSE(repeatedTexts(layout, 10, ctx, found));
}

}  // namespace
}  // namespace motifloom
