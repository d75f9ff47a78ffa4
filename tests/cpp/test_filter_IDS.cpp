/*
 * Checks that SubstringIds gives each substring lying inside one segment an id below size(),
 * shared with every equal text and with no other text. idsMatchTexts is the oracle, run over
 * random records and over a record with many distinct bytes. A record the build turns down must
 * leave the same object able to build a smaller one.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "filter_IDS.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;

// Every substring inside one segment: equal texts share an id and different texts never do.
::testing::AssertionResult idsMatchTexts(const RNA& rna, const SubstringIds& ids) {
    // Two maps check both directions: text to id catches one text with two ids, and id to text
    // catches one id given to two texts.
    std::map<std::string, std::uint32_t> idOfText;
    std::map<std::uint32_t, std::string> textOfId;
    for (std::uint64_t x = 0; x < rna.seq.size(); ++x) {
        // The length grows while the last byte x+len-1 stays at or before the segment's end
        // endOf[x], so no substring crosses into the next segment; a segment "ab" at 0..1 yields
        // (0,1), (0,2) and (1,1).
        for (std::uint64_t len = 1; x + len - 1 <= rna.endOf[x]; ++len) {
            const std::string text = rna.seq.substr(x, len);
            const std::uint32_t id = ids.of(x, len);
            if (id >= ids.size()) return ::testing::AssertionFailure() << "id past size for " << text;
            // emplace keeps whatever was stored first, so a text seen before is compared against
            // its earlier id.
            if (idOfText.emplace(text, id).first->second != id)
                return ::testing::AssertionFailure() << "two ids for " << text;
            if (textOfId.emplace(id, text).first->second != text)
                return ::testing::AssertionFailure() << "one id for " << text << " and " << textOfId.at(id);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(SubstringIds, EqualTextsShareAnIdAcrossSegments) {
    std::mt19937 gen(606);
    for (int round = 0; round < 200; ++round) {
        const RNA rna = recordOf(testing::randomTargets(gen, 1 + gen() % 4, 9, 1 + gen() % 4));
        SubstringIds ids;
        ASSERT_TRUE(ids.build(rna));
        ASSERT_TRUE(idsMatchTexts(rna, ids)) << rna.seq;
    }
}

// Hundreds of letters: the ids come from the hash table instead of the table by letter.
TEST(SubstringIds, ManyLettersAreNumberedByHashToo) {
    std::vector<std::string> strings;
    for (int k = 0; strings.size() < 1500; ++k)
        strings.push_back(
            {static_cast<char>(k % 250), static_cast<char>(k / 250 + 3), static_cast<char>(k % 7)});
    const RNA rna = recordOf(strings);
    SubstringIds ids;
    ASSERT_TRUE(ids.build(rna));
    EXPECT_TRUE(idsMatchTexts(rna, ids));
}

TEST(SubstringIds, DeclinesWhenTheSubstringsAreTooMany) {
    SubstringIds ids;
    EXPECT_FALSE(ids.build(recordOf({std::string(3000, 'a')})));
    // Still usable for a smaller record afterwards.
    const RNA small = recordOf({"abab"});
    ASSERT_TRUE(ids.build(small));
    // In "abab", offsets 0 and 2 both read "ab" while offset 1 reads "ba".
    EXPECT_EQ(ids.of(0, 2), ids.of(2, 2));
    EXPECT_NE(ids.of(0, 2), ids.of(1, 2));
}

}  // namespace
}  // namespace motifloom
