#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "RNA_BOUND.h"
#include "depthFirst.h"
#include "filter_DIRECT.h"
#include "filter_IDS.h"
#include "filter_REFERENCE.h"
#include "helpers.h"
#include "main.h"
#include "run.h"

namespace motifloom {
namespace {

using testing::recordOf;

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
    for (int k = 0; k < 4095; ++k) ctx.tick();
    EXPECT_THROW(ctx.tick(), RunStopped);
}

// Work ticked here and spent elsewhere both count; the run stops for effort at the first poll or
// spend past the budget, and not before.
TEST(RunContextWork, StopsForEffortOnceTheBudgetIsSpent) {
    RunContext ctx;
    ctx.workBudget = 10000;
    for (int k = 0; k < 4095; ++k) ctx.tick();
    ctx.spend(5000);
    EXPECT_EQ(ctx.workLeft(), 10000u - 9095u);
    ctx.charge(1000);
    EXPECT_THROW(ctx.tick(), RunStopped);  // the poll at 4,096 ticks finds 10,096 spent
    EXPECT_EQ(ctx.stopped, StopReason::effort);
    EXPECT_EQ(ctx.workLeft(), 0u);

    RunContext spending;
    spending.workBudget = 100;
    spending.spend(99);
    EXPECT_THROW(spending.spend(1), RunStopped);

    RunContext unbudgeted;
    unbudgeted.spend(UINT64_MAX / 2);
    EXPECT_EQ(unbudgeted.workLeft(), UINT64_MAX);
}

TEST(RunContextTick, WeightedTicksPollInProportion) {
    RunContext ctx;
    int polls = 0;
    ctx.stopRequested = [&] {
        ++polls;
        return false;
    };
    for (int k = 0; k < 8; ++k) ctx.tick(1024);
    EXPECT_EQ(polls, 2);
}

TEST(RunContextMemory, PeakFollowsWhatIsHeldAndBytesGoBack) {
    RunContext ctx;
    {
        HeldBytes held(ctx);
        held.add(300);
        ctx.hold(200);
        held.set(100);
        ctx.release(200);
        EXPECT_EQ(ctx.held(), 100U);
    }
    EXPECT_EQ(ctx.held(), 0U);
    EXPECT_EQ(ctx.stats.peakBytes, 500U);
}

TEST(RunContextMemory, OverTheBudgetItRelievesFirstThenStopsForMemory) {
    RunContext ctx;
    ctx.memoryBudget = 1000;
    ctx.hold(1500);
    int relieved = 0;
    ctx.relieve = [&] {
        ++relieved;
        ctx.release(600);
    };
    ctx.fitBudget();  // 900 left: within the budget
    EXPECT_EQ(ctx.stopped, StopReason::none);
    ctx.hold(1000);
    EXPECT_THROW(ctx.fitBudget(), RunStopped);  // 1300 left after relieving
    EXPECT_EQ(relieved, 2);
    EXPECT_EQ(ctx.stopped, StopReason::memory);
}

TEST(RunContextMemory, RelievesAtTheHighWaterMarkBeforeTheBudgetIsPassed) {
    RunContext ctx;
    ctx.memoryBudget = 1000;
    int relieved = 0;
    ctx.relieve = [&] { ++relieved; };
    ctx.hold(ctx.highWater());
    ctx.fitBudget();
    EXPECT_EQ(relieved, 0);
    ctx.hold(1);  // past the mark, still within the budget: relieved, not stopped
    ctx.fitBudget();
    EXPECT_EQ(relieved, 1);
    EXPECT_EQ(ctx.stopped, StopReason::none);
}

#if defined(__GLIBC__)
// The count of a block is never less than what the allocator really gives it; short strings that
// still live on the heap were once counted as nothing.
class HeapCount : public ::testing::TestWithParam<std::size_t> {};

// A freed chunk too little larger than the request to be split is handed out whole: up to 16
// bytes more than a fresh block, depending on what was freed before.
constexpr std::size_t kReuseSlack = 16;

TEST_P(HeapCount, CoversWhatMallocHandsOut) {
    const std::size_t n = GetParam();
    const std::string text(n, 'x');
    if (text.capacity() > std::string().capacity()) {
        EXPECT_GE(heapBytes(text) + kReuseSlack, malloc_usable_size(const_cast<char*>(text.data())) + 8);
    } else {
        EXPECT_EQ(heapBytes(text), 0U);
    }
    const std::vector<std::uint32_t> ids(n);
    if (n > 0) {
        EXPECT_GE(heapBytes(ids) + kReuseSlack,
                  malloc_usable_size(const_cast<std::uint32_t*>(ids.data())) + 8);
    }
    std::vector<std::uint64_t> grown;
    for (std::size_t k = 0; k < n; ++k) grown.push_back(k);
    EXPECT_EQ(heapBytes(grown), blockBytes(grown.capacity() * sizeof(std::uint64_t)));  // capacity, not size
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeapCount, ::testing::Values(0, 1, 15, 16, 23, 24, 31, 32, 100, 4096, 300000),
                         [](const auto& info) { return "n" + std::to_string(info.param); });
#endif

std::string randomText(std::size_t length, const std::string& letters, unsigned seed) {
    std::mt19937 gen(seed);
    std::string text(length, ' ');
    for (char& c : text) c = letters[gen() % letters.size()];
    return text;
}

// Each phase that can run long on one input, with an input that spends its time there.
struct Phase {
    const char* name;
    std::function<void(RunContext&)> run;
};

std::vector<Phase> longPhases() {
    return {
        {"substring_ids",
         [](RunContext& ctx) {
             SubstringIds ids;
             ids.build(recordOf({randomText(1500, "ACGT", 1)}), ctx);
         }},
        {"pairs_of_the_direct_filter",
         [](RunContext& ctx) { filterDirect(recordOf({std::string(100, 'X')}), 1, ctx); }},
        {"reference_walk", [](RunContext& ctx) { filterReference(recordOf({"abcdefghijklmnop"}), 1, ctx); }},
        {"reference_walk_on_a_long_record",
         [](RunContext& ctx) {
             // Far too long to finish: only a stop ends it.
             ctx.stopRequested = [inner = ctx.stopRequested, polls = 0]() mutable {
                 return ++polls > 40 || inner();
             };
             filterReference(recordOf({randomText(3000, "ACGT", 2)}), 1, ctx);
         }},
        {"lower_bound",
         [](RunContext& ctx) {
             std::vector<std::string> words;
             for (unsigned k = 0; k < 400; ++k) words.push_back(randomText(6, "abcdefgh", k));
             const RNA record = recordOf(words);
             BoundScratch scratch;
             lowerBoundOf(segmentsOf(record), scratch, ctx);
         }},
        {"search_steps",
         [](RunContext& ctx) {
             ctx.seeds.runSeed = 1;
             const RNA record = recordOf({"she sells sea shells by the sea shore"});
             if (!depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx).complete)
                 throw RunStopped{};
         }},
    };
}

class EveryLongPhase : public ::testing::TestWithParam<Phase> {};

// Run to its end, the phase polls many times; asked to stop halfway, it stops there.
TEST_P(EveryLongPhase, PollsAsItGoesAndStopsWhenAsked) {
    const Phase& phase = GetParam();
    int polls = 0;
    RunContext counted;
    counted.stopRequested = [&] {
        ++polls;
        return false;
    };
    try {
        phase.run(counted);
    } catch (const RunStopped&) {
        // only the phase that cannot finish ends here
    }
    ASSERT_GE(polls, 4) << phase.name;

    int stopPolls = 0;
    RunContext stopped;
    stopped.stopRequested = [&] { return ++stopPolls >= polls / 2; };
    EXPECT_THROW(phase.run(stopped), RunStopped) << phase.name;
    EXPECT_EQ(stopped.stopped, StopReason::asked);
    EXPECT_LE(stopPolls, polls / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(Phases, EveryLongPhase, ::testing::ValuesIn(longPhases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
