#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "depthFirst_REUSING.h"
#include "filter_DIRECT.h"
#include "helpers.h"

namespace motifloom {
namespace {

using testing::viewOf;

// Longer strings over few letters, where the bound skips much of the tree, children are visited
// out of list order and many pathways tie: the lines must match the plain search's.
TEST(SearchTuning, SkippingAndReorderingNeverChangeTheLines) {
    std::mt19937 gen(9090);
    Tuning plain = testing::allOff();
    plain.filterWay = FilterWay::direct;  // the same lists as the walk, sooner
    Tuning noOrder;
    noOrder.reusing.longestFirst = false;
    Tuning noBound;
    noBound.reusing.bound = false;
    for (int round = 0; round < 24; ++round) {
        std::string target(14 + gen() % 6, 'a');
        for (char& c : target) c = static_cast<char>('a' + gen() % (2 + round % 2));
        const std::uint64_t seed = gen();
        auto linesWith = [&](const Tuning& tuning) {
            std::vector<std::string> strings = {target};
            const RNA record(strings);
            RunContext ctx;
            ctx.seeds.runSeed = seed;
            ctx.tuning = tuning;
            return viewOf(depthFirstSearch(record, 10000000, 10000, 15, ctx).paths);
        };
        const auto reference = linesWith(plain);
        ASSERT_EQ(linesWith(Tuning{}), reference) << target;
        ASSERT_EQ(linesWith(noOrder), reference) << target;
        ASSERT_EQ(linesWith(noBound), reference) << target;
    }
}

// A state reached again once fully searched is answered from what it contributed, not filtered again.
TEST(ReusingSearch, AStateSearchedOnceIsNotFilteredAgain) {
    Tuning reusing;
    reusing.reusing = {false, false};
    const testing::TreeRun run = testing::searchTree(
        {"aa", "bb", "cc", "dd"},
        {{"aa|bb|cc|dd", {"aa", "bb"}}, {"bb|cc|dd", {"bb"}}, {"aa|cc|dd", {"aa"}}, {"cc|dd", {"dd", "cc"}}},
        reusing);
    for (const auto& [state, count] : run.calls) EXPECT_EQ(count, 1) << state;
    EXPECT_EQ(run.stats.cacheHits, 1U);  // "cc|dd" the second time; its children are never met again
}

struct Capped {
    const char* name;
    std::vector<std::string> targets;
    SearchWay way;
};

class UnderABudget : public ::testing::TestWithParam<Capped> {
protected:
    struct Outcome {
        std::vector<testing::PathView> lines;
        bool complete;
        StopReason stopped;
        RunStats stats;
        std::uint64_t heldAfter;
    };
    static Outcome runWith(const Capped& c, std::uint64_t budget) {
        std::vector<std::string> strings = c.targets;
        const RNA record(strings);
        RunContext ctx;
        ctx.seeds.runSeed = 5;
        ctx.tuning.searchWay = c.way;
        ctx.memoryBudget = budget;
        const SearchResult found = depthFirstSearch(record, 10000000, 10000, 15, ctx);
        // Only the filter's buffers outlive the search.
        dropFilterScratch(ctx);
        return {viewOf(found.paths), found.complete, ctx.stopped, ctx.stats, ctx.held()};
    }
};

// Forgetting costs only time: where a capped run finishes, its lines are the uncapped run's,
// and a budget that its frames do not fit in ends the run, marked as stopped for memory.
TEST_P(UnderABudget, FinishesWithTheSameLinesOrStopsForMemory) {
    const Capped& c = GetParam();
    const Outcome free = runWith(c, kDefaultMemoryBudget);
    ASSERT_TRUE(free.complete);
    EXPECT_EQ(free.heldAfter, 0U);
    bool forgot = false;
    for (std::uint64_t budget = free.stats.peakBytes * 3 / 4; budget > 1024; budget /= 2) {
        const Outcome capped = runWith(c, budget);
        EXPECT_EQ(capped.heldAfter, 0U) << budget;
        if (!capped.complete) {
            EXPECT_EQ(capped.stopped, StopReason::memory) << budget;
            continue;
        }
        EXPECT_EQ(capped.lines, free.lines) << budget;
        forgot = forgot || capped.stats.nodes > free.stats.nodes ||
                 capped.stats.cacheMisses > free.stats.cacheMisses;
    }
    EXPECT_TRUE(forgot) << "no budget made the search forget and search again";
    // The plain search holds only its result cache against the budget, and can always give it up.
    if (c.way == SearchWay::plain) return;
    const Outcome starved = runWith(c, 1);
    EXPECT_FALSE(starved.complete);
    EXPECT_EQ(starved.stopped, StopReason::memory);
}

// On a long run the memo fills the budget again and again: it gives way at the high-water mark,
// before the budget is passed, however long the run goes on.
class LongRunUnderABudget : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(LongRunUnderABudget, HoldsNoMoreThanTheBudget) {
    std::mt19937 gen(77);
    std::string text(160, ' ');
    for (char& c : text) c = "acgt"[gen() % 4];
    std::vector<std::string> strings{text};
    const RNA record(strings);
    RunContext ctx;
    ctx.seeds.runSeed = 3;
    ctx.memoryBudget = GetParam();
    int polls = 0;
    ctx.stopRequested = [&] { return ++polls > 3000; };
    const SearchResult found = depthFirstSearch(record, 10000000, 10000, 15, ctx);
    dropFilterScratch(ctx);
    EXPECT_FALSE(found.complete);
    EXPECT_EQ(ctx.stopped, StopReason::asked);
    EXPECT_GT(ctx.stats.peakBytes, ctx.highWater()) << "the run never reached the mark";
    EXPECT_LE(ctx.stats.peakBytes, ctx.memoryBudget);
    EXPECT_EQ(ctx.held(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Budgets, LongRunUnderABudget,
                         ::testing::Values(std::uint64_t{2} << 20, std::uint64_t{6} << 20),
                         [](const auto& info) { return std::to_string(info.param >> 10) + "KiB"; });

INSTANTIATE_TEST_SUITE_P(
    Inputs, UnderABudget,
    ::testing::Values(Capped{"words", {"banana", "bandana", "cabana", "ananas"}, SearchWay::reusing},
                      Capped{"dna", {"caaatgggcg", "tattgctagg", "agtgaaagcg"}, SearchWay::reusing},
                      Capped{"sentence", {"she sells sea shells by the sea shore"}, SearchWay::reusing},
                      Capped{"words_plain", {"banana", "bandana", "ananas"}, SearchWay::plain}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller with a deadline takes what the search built, to free later: the lines are the same,
// the run holds nothing once it returns, and what was handed over reports to no run any more,
// since the run is gone by the time it is freed (the sanitized build checks that).
struct HandOver {
    const char* name;
    std::vector<std::string> targets;
    int pollsBeforeStop;
    bool interrupt;  // the stop throws, as an interrupted interpreter does
};

class ReleaseLater : public ::testing::TestWithParam<HandOver> {
protected:
    struct Outcome {
        std::vector<testing::PathView> lines;
        std::shared_ptr<void> leftovers;
        std::uint64_t bytes = 0;
    };
    static Outcome runWith(const HandOver& h, bool later) {
        Outcome out;
        std::vector<std::string> strings = h.targets;
        const RNA record(strings);
        RunContext ctx;
        ctx.seeds.runSeed = 4;
        int polls = 0;
        ctx.stopRequested = [&] {
            if (++polls <= h.pollsBeforeStop) return false;
            if (h.interrupt) throw std::runtime_error("interrupted");
            return true;
        };
        if (later) {
            ctx.releaseLater = [&out](std::shared_ptr<void> leftovers, std::uint64_t bytes) {
                out.leftovers = std::move(leftovers);
                out.bytes = bytes;
            };
        }
        try {
            out.lines = viewOf(depthFirstSearch(record, 10000000, 10000, 15, ctx).paths);
            EXPECT_FALSE(h.interrupt);
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(h.interrupt);
        }
        dropFilterScratch(ctx);
        EXPECT_EQ(ctx.held(), 0U);
        return out;
    }
};

TEST_P(ReleaseLater, HandsOverWhatItBuiltAndReportsTheSameLines) {
    const HandOver& h = GetParam();
    const Outcome inPlace = runWith(h, false);
    EXPECT_EQ(inPlace.leftovers, nullptr);
    Outcome later = runWith(h, true);
    ASSERT_NE(later.leftovers, nullptr);
    EXPECT_GT(later.bytes, 0U);
    EXPECT_EQ(later.lines, inPlace.lines);
    later.leftovers.reset();
}

std::string acgt(std::size_t length) {
    std::mt19937 gen(77);
    std::string text(length, ' ');
    for (char& c : text) c = "acgt"[gen() % 4];
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReleaseLater,
    ::testing::Values(HandOver{"complete", {"banana", "bandana", "cabana", "ananas"}, INT_MAX, false},
                      HandOver{"stopped", {acgt(120)}, 200, false},
                      HandOver{"interrupted", {acgt(120)}, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom
