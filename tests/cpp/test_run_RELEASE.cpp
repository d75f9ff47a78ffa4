/*
 * Tests the shared Releaser. take frees leftovers of 1000 bytes before it returns, while 4 MiB
 * leftovers are not freed before take returns. waitIdle blocks until those are freed, unless the
 * run context asks to stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "run_RELEASE.h"

namespace motifloom {
namespace {

constexpr std::uint64_t kLarge = std::uint64_t{4} << 20;  // worth a thread of its own

// Leftovers whose freeing sets `freed`, once `go` (if any) is ready.
std::shared_ptr<void> leftovers(std::atomic<bool>& freed, std::shared_future<void> go = {}) {
    // The deleter waits on go if one was given, so a large release can be held back until the test
    // lets it proceed.
    return std::shared_ptr<void>(new int(0), [&freed, go](int* p) {
        if (go.valid()) go.wait();
        delete p;
        freed = true;
    });
}

TEST(Releaser, FreesSmallLeftoversInPlace) {
    std::atomic<bool> freed{false};
    Releaser::shared().take(leftovers(freed), 1000);
    EXPECT_TRUE(freed);
}

TEST(Releaser, WaitIdleReturnsOnceLargeLeftoversAreFreed) {
    std::atomic<bool> freed{false};
    std::promise<void> go;
    Releaser::shared().take(leftovers(freed, go.get_future().share()), kLarge);
    std::thread later([&go] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        go.set_value();
    });
    RunContext ctx;
    Releaser::shared().waitIdle(ctx);
    EXPECT_TRUE(freed);
    later.join();
}

TEST(Releaser, WaitIdleGivesUpWhenTheRunIsAskedToStop) {
    std::atomic<bool> freed{false};
    std::promise<void> go;
    Releaser::shared().take(leftovers(freed, go.get_future().share()), kLarge);
    RunContext stopping;
    stopping.stopRequested = [] { return true; };
    Releaser::shared().waitIdle(stopping);
    EXPECT_FALSE(freed);

    // Releasing go and waiting again lets the deleter run before freed goes out of scope.
    go.set_value();
    RunContext ctx;
    Releaser::shared().waitIdle(ctx);
    EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace motifloom
