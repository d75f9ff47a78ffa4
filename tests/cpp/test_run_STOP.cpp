/*
 * Tests stopAsAsked, which installs a stopRequested on a RunContext from an optional timeout in
 * seconds and a signal poll. It returns a shared flag that records a stop asked by a signal. The
 * deadline cases check that only a deadline already passed stops at once, and that an absent
 * timeout means no deadline. The signal tests sleep a little over kSignalInterval between calls,
 * since the poll runs at most once per interval and not on the first call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "run_STOP.h"

namespace motifloom {
namespace {

struct DeadlineCase {
    const char* name;
    std::optional<double> timeout;
    bool stopsAtOnce;
};

class StopDeadline : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(StopDeadline, StopsOnlyOnceTheTimeoutHasPassed) {
    RunContext ctx;
    stopAsAsked(ctx, GetParam().timeout, {});
    // Called right after setup, so a zero timeout is already past while an hour is not.
    EXPECT_EQ(ctx.stopRequested(), GetParam().stopsAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopDeadline,
                         ::testing::Values(DeadlineCase{"zero", 0.0, true},
                                           DeadlineCase{"none", std::nullopt, false},
                                           DeadlineCase{"an_hour", 3600.0, false},
                                           // Clamped, so that clock ticks cannot overflow into the past.
                                           DeadlineCase{"huge", 1e300, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Interrupted {};

TEST(StopSignals, PolledOncePerIntervalAndTheirExceptionPassesOut) {
    RunContext ctx;
    int polls = 0;
    bool interrupt = false;
    stopAsAsked(ctx, std::nullopt, [&] {
        ++polls;
        if (interrupt) throw Interrupted{};
        return false;
    });
    EXPECT_FALSE(ctx.stopRequested());
    EXPECT_EQ(polls, 0);
    std::this_thread::sleep_for(kSignalInterval + kSignalInterval / 5);
    EXPECT_FALSE(ctx.stopRequested());
    EXPECT_FALSE(ctx.stopRequested());
    // Two calls within one interval poll only once.
    EXPECT_EQ(polls, 1);
    std::this_thread::sleep_for(kSignalInterval + kSignalInterval / 5);
    interrupt = true;
    EXPECT_THROW(ctx.stopRequested(), Interrupted);
}

TEST(StopSignals, ASignalThatAsksToStopEndsTheRunAndSaysSo) {
    RunContext ctx;
    int signals = 0;  // polls that saw a signal
    const auto signalled = stopAsAsked(ctx, std::nullopt, [&] { return ++signals == 1; });
    EXPECT_FALSE(ctx.stopRequested());
    std::this_thread::sleep_for(kSignalInterval + kSignalInterval / 5);
    EXPECT_TRUE(ctx.stopRequested());
    EXPECT_TRUE(signalled->load());
    // Stays stopped, and the poll goes on for a second signal.
    std::this_thread::sleep_for(kSignalInterval + kSignalInterval / 5);
    EXPECT_TRUE(ctx.stopRequested());
    // Once stopped, later calls still poll; the second poll returns false, yet stopRequested stays
    // true.
    EXPECT_EQ(signals, 2);
}

TEST(StopSignals, ADeadlineIsNotASignal) {
    RunContext ctx;
    const auto signalled = stopAsAsked(ctx, 0.0, [] { return false; });
    EXPECT_TRUE(ctx.stopRequested());
    // A stop from the deadline leaves the flag false.
    EXPECT_FALSE(signalled->load());
}

}  // namespace
}  // namespace motifloom
