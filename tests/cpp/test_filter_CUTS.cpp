/*
 * Checks Cuts, a sealed set of cut positions compared by size and positions, and CutsTable, a set
 * of them whose insert reports whether the set was new.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "filter_CUTS.h"

namespace motifloom {
namespace {

Cuts sealed(std::initializer_list<std::uint64_t> positions) {
    Cuts c;
    // Positions are written straight into pos and size, then seal is called, as every comparison
    // here uses sealed sets.
    for (std::uint64_t p : positions) c.pos[c.size++] = p;
    c.seal();
    return c;
}

TEST(Cuts, SetsAreEqualExactlyWhenSizeAndPositionsAre) {
    EXPECT_EQ(sealed({1, 5}), sealed({1, 5}));
    EXPECT_FALSE(sealed({1, 5}) == sealed({1, 6}));
    // A zero position is a position, not an empty place.
    EXPECT_FALSE(sealed({0}) == sealed({0, 0}));
    EXPECT_FALSE(sealed({3}) == sealed({3, 0}));
    EXPECT_FALSE(sealed({1, 2, 3, 4}) == sealed({1, 2, 3, 5}));
}

TEST(CutsTable, InsertsEachSetOnceAndFindsAllAfterGrowing) {
    CutsTable table;
    table.clear();
    std::vector<Cuts> all;
    // Twenty singletons and 190 pairs give 210 sets, enough to make the table grow.
    for (std::uint64_t a = 0; a < 20; ++a) {
        all.push_back(sealed({a}));
        for (std::uint64_t b = a + 1; b < 20; ++b) all.push_back(sealed({a, b}));
    }
    for (const Cuts& c : all) EXPECT_TRUE(table.insert(c));
    for (const Cuts& c : all) {
        EXPECT_FALSE(table.insert(c));
        EXPECT_TRUE(table.contains(c));
    }
    EXPECT_FALSE(table.contains(sealed({1, 2, 3})));
    table.clear();
    EXPECT_FALSE(table.contains(all.front()));
    EXPECT_TRUE(table.insert(all.front()));
}

}  // namespace
}  // namespace motifloom
