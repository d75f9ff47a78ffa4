/*
 * These tests check two sizing functions from their results alone. satShape picks the search's
 * shape from the model's literals, the count's literals, the literal cap, what the run already
 * holds, the memory budget and whether there is a deadline. satRoom gives how many literals remain
 * for crossings and windows under both the cap and memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "index_BUDGET.h"

namespace motifloom {
namespace {

// 1,048,576 bytes, so the memory cases sized in kMiB leave memory far from the limit.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

struct ShapeCase {
    const char* name;
    SAT_SIZES sizes;
    SAT_SHAPE shape;
};

class SatShapes : public ::testing::TestWithParam<ShapeCase> {};

// Totals at the cap or the budget are full, and only a count past them with a deadline becomes
// windowed. A model past either limit on its own is tooLarge or overMemory even with a deadline.
TEST_P(SatShapes, FollowFromTheSizesAlone) { EXPECT_EQ(satShape(GetParam().sizes), GetParam().shape); }

// literals, count over all cuts, cap on literals, held, memory budget, deadline
INSTANTIATE_TEST_SUITE_P(
    Sizes, SatShapes,
    ::testing::Values(
        ShapeCase{"all_fits", {1000, 1000, 10000, 0, 1024 * kMiB, false}, SAT_SHAPE::full},
        ShapeCase{
            "exactly_at_both_caps", {5000, 5000, 10000, 0, 10000 * kBytesPerLiteral, false}, SAT_SHAPE::full},
        ShapeCase{"count_past_the_cap_with_a_deadline",
                  {1000, 20000, 10000, 0, 1024 * kMiB, true},
                  SAT_SHAPE::windowed},
        ShapeCase{"count_past_memory_with_a_deadline",
                  {1000, 20000, 100000, 0, 2000 * kBytesPerLiteral, true},
                  SAT_SHAPE::windowed},
        ShapeCase{"count_past_the_cap_without_a_deadline",
                  {1000, 20000, 10000, 0, 1024 * kMiB, false},
                  SAT_SHAPE::tooLarge},
        ShapeCase{"count_past_memory_without_a_deadline",
                  {1000, 20000, 100000, 0, 2000 * kBytesPerLiteral, false},
                  SAT_SHAPE::overMemory},
        ShapeCase{"model_alone_past_the_cap", {20000, 0, 10000, 0, 1024 * kMiB, true}, SAT_SHAPE::tooLarge},
        ShapeCase{"model_alone_past_memory",
                  {20000, 0, 100000, 0, 1000 * kBytesPerLiteral, true},
                  SAT_SHAPE::overMemory},
        ShapeCase{"what_the_run_holds_counts",
                  {1000, 1000, 10000, 1024 * kMiB, 1024 * kMiB + 1000, true},
                  SAT_SHAPE::overMemory}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoomCase {
    // The same sizes with nothing held fit, so the held 1024 MiB alone pushes the last case over
    // memory.
    const char* name;
    std::uint64_t built, held, memoryBudget, maxLiterals;
    bool windowed;
    // Expected literals left for crossings and for windows.
    std::uint64_t crossings, windows;
};

class SatRooms : public ::testing::TestWithParam<RoomCase> {};

TEST_P(SatRooms, StayUnderBothCaps) {
    const RoomCase& c = GetParam();
    // Traced examples: with nothing built and a cap of 40000, crossings get a quarter, 10000. With
    // 38000 built they get the 2000 left. Memory for 100 literals gives 100, split 50 and 50 when
    // windowed. With 50000 built past the cap, or 2000 bytes held against a budget of 1000,
    // nothing is left.
    const SAT_ROOM room = satRoom(c.built, c.held, c.memoryBudget, c.maxLiterals, c.windowed);
    EXPECT_EQ(room.crossings, c.crossings);
    EXPECT_EQ(room.windows, c.windows);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SatRooms,
    ::testing::Values(RoomCase{"a_quarter_of_the_cap_at_most", 0, 0, 1024 * kMiB, 40000, false, 10000, 0},
                      RoomCase{"what_the_cap_leaves", 38000, 0, 1024 * kMiB, 40000, false, 2000, 0},
                      RoomCase{"what_memory_leaves", 0, 0, 100 * kBytesPerLiteral, 40000, false, 100, 0},
                      RoomCase{"windows_take_half", 0, 0, 100 * kBytesPerLiteral, 40000, true, 50, 50},
                      RoomCase{"nothing_past_the_cap", 50000, 0, 1024 * kMiB, 40000, true, 0, 0},
                      RoomCase{"nothing_past_memory", 0, 2000, 1000, 40000, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
