/*
 * Checks that RunContext::tick calls stopRequested once per 4096 ticks and throws RunStopped when
 * that call returns true, while a context without stopRequested ticks freely.
 */
#include <gtest/gtest.h>

#include "main_RUN.h"

namespace motifloom {
namespace {

TEST(RunContextTick, PollsOnceEveryFewThousandTicks) {
    RunContext ctx;
    int polls = 0;
    ctx.stopRequested = [&] {
        ++polls;
        return false;
    };
    for (int k = 0; k < 3 * 4096; ++k) ctx.tick();
    EXPECT_EQ(polls, 3);
}

TEST(RunContextTick, ThrowsRunStoppedWhenAskedAndNeverWithoutAPoll) {
    RunContext unpolled;
    for (int k = 0; k < 10000; ++k) unpolled.tick();

    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    // 4095 ticks stay below the first poll.
    for (int k = 0; k < 4095; ++k) ctx.tick();
    EXPECT_THROW(ctx.tick(), RunStopped);
}

}  // namespace
}  // namespace motifloom
