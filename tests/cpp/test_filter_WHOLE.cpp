#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_WHOLE.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::recordOf;

struct WholeCase {
    const char* name;
    std::vector<std::string> strings;
    bool found;
    std::string text;
    std::uint64_t start;
};

class WholeDuplicate : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeDuplicate, FindsTheEarliestPairOfEqualSegments) {
    const WholeCase& c = GetParam();
    FILTERED_UNIT unit;
    ASSERT_EQ(findWholeDuplicate(recordOf(c.strings), unit), c.found);
    if (!c.found) return;
    EXPECT_EQ(unit.dupStr, c.text);
    EXPECT_EQ(unit.dupStart, c.start);
    EXPECT_EQ(unit.dupEnd, c.start + c.text.size() - 1);
    EXPECT_TRUE(unit.cuts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeDuplicate,
    ::testing::Values(WholeCase{"none", {"ab", "abc", "ba"}, false, "", 0},
                      WholeCase{"pair", {"abc", "abc"}, true, "abc", 0},
                      // Sorted: "ab" comes first and has no twin, "abc" is the earlier of its pair.
                      WholeCase{"after_a_single", {"abc", "ab", "abc"}, true, "abc", 2},
                      // A prefix of equal length elsewhere is not a whole segment.
                      WholeCase{"same_length_other_text", {"abcd", "abce"}, false, "", 0},
                      WholeCase{"first_of_two_pairs", {"cd", "ab", "cd", "ab"}, true, "ab", 0},
                      WholeCase{"empty", {}, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
