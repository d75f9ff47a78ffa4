/*
 * Checks IDSTACK, which renew fills from an id text of comma-terminated integers: idStr keeps the
 * text, levels the integers and depth their count. A parse failure throws and keeps the previous
 * depth, from_0toi gives ancestor prefixes, and idSK_size counts commas.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "depthFirst.h"
#include "depthFirst_IDSTACK.h"

namespace motifloom {
namespace {

struct RenewCase {
    const char* name;
    std::string id;
    std::vector<int> levels;
    std::uint64_t depth;
    std::string parentKey;
};

class IdstackRenew : public ::testing::TestWithParam<RenewCase> {};

TEST_P(IdstackRenew, ParsesLevelsAndParent) {
    const RenewCase& c = GetParam();
    IDSTACK s;
    s.renew(c.id);
    EXPECT_EQ(s.idStr, c.id);
    EXPECT_EQ(s.levels, c.levels);
    EXPECT_EQ(s.depth, c.depth);
    // The parent key drops the last level, gives initial_level at depth one and the empty text at
    // depth zero.
    EXPECT_EQ(dupLookupTabRNA_key(s), c.parentKey);
}

// Text after the last comma is ignored, so 7,x parses as one level.
INSTANTIATE_TEST_SUITE_P(Cases, IdstackRenew,
                         ::testing::Values(RenewCase{"depth_three", "3,0,12,", {3, 0, 12}, 3, "3,0,"},
                                           RenewCase{"depth_two", "3,0,", {3, 0}, 2, "3,"},
                                           RenewCase{"root_child", "5,", {5}, 1, "initial_level"},
                                           RenewCase{"empty", "", {}, 0, ""},
                                           RenewCase{"tail_ignored", "7,x", {7}, 1, "initial_level"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    std::string id;
    std::vector<int> levelsLeft;
    bool outOfRange;
};

class IdstackFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(IdstackFailure, LeavesTextAndLevelsReadSoFarButNotDepth) {
    const FailCase& c = GetParam();
    IDSTACK s;
    s.renew("1,2,3,4,");
    if (c.outOfRange) {
        EXPECT_THROW(s.renew(c.id), std::out_of_range);
    } else {
        EXPECT_THROW(s.renew(c.id), std::invalid_argument);
    }
    // idStr and the levels parsed before the bad field are already updated, while depth still
    // counts the four levels of 1,2,3,4.
    EXPECT_EQ(s.idStr, c.id);
    EXPECT_EQ(s.levels, c.levelsLeft);
    EXPECT_EQ(s.depth, 4U);
}

// An empty field throws invalid_argument; a value too large for the int level throws out_of_range.
INSTANTIATE_TEST_SUITE_P(Cases, IdstackFailure,
                         ::testing::Values(FailCase{"empty_index", "5,,", {5}, false},
                                           FailCase{"leading_comma", ",1,", {}, false},
                                           FailCase{"too_large", "1,99999999999,", {1}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdstackAncestors, PrefixesUpToEachComma) {
    IDSTACK s;
    s.renew("3,0,12,");
    // Index i gives the text through the (i+1)-th comma, the id of the ancestor at depth i+1.
    EXPECT_EQ(s.from_0toi(0), "3,");
    EXPECT_EQ(s.from_0toi(1), "3,0,");
    EXPECT_EQ(s.from_0toi(2), "3,0,12,");
    EXPECT_EQ(s.from_0toi(7), "3,0,12,");  // past the last comma: the whole text
    EXPECT_THROW(s.from_0toi(-1), std::out_of_range);
}

TEST(IdstackSize, CountsCommas) {
    EXPECT_EQ(idSK_size("3,0,12,"), 3U);
    EXPECT_EQ(idSK_size(""), 0U);
    EXPECT_EQ(idSK_size("initial_level"), 0U);
}

}  // namespace
}  // namespace motifloom
