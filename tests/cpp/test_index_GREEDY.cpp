#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "index.h"
#include "index_GREEDY.h"
#include "index_replay.h"

namespace motifloom {
namespace {

using testing::replays;

std::string fibonacciWord(std::size_t length) {
    std::string a = "a", b = "ab";
    while (b.size() < length) {
        std::string next = b + a;
        a = std::move(b);
        b = std::move(next);
    }
    return b.substr(0, length);
}

std::string randomText(std::size_t length, int letters, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(length, 'a');
    for (char& c : s) c = static_cast<char>('a' + gen() % letters);
    return s;
}

struct GreedyCase {
    const char* name;
    std::vector<std::string> targets;
    std::uint64_t atMost;  // joins a sound pairing cannot exceed here
};

class Greedy : public ::testing::TestWithParam<std::tuple<GreedyCase, PAIRING>> {};

TEST_P(Greedy, GivesAPathwayThatReplays) {
    const auto& [c, pairing] = GetParam();
    const LAYOUT layout(c.targets);
    RunContext ctx;
    const PARSE parse = greedyParse(layout, ctx, pairing);
    PLAN plan = planOfParse(layout, parse);
    EXPECT_EQ(plan.size(), parseJoins(layout, parse));
    buildEachOnce(c.targets, plan);
    EXPECT_LE(plan.size(), c.atMost);
    EXPECT_TRUE(replays(c.targets, plan));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Greedy,
    ::testing::Combine(
        ::testing::Values(GreedyCase{"empty", {}, 0}, GreedyCase{"short_targets", {"a", "", "b"}, 0},
                          GreedyCase{"abracadabra", {"ABRACADABRA"}, 8},
                          // 2^10 bytes: doubling takes 10 joins.
                          GreedyCase{"run_of_1024", {std::string(1024, 'a')}, 10},
                          GreedyCase{"run_of_1000", {std::string(1000, 'a')}, 20},
                          GreedyCase{"duplicate_targets", {"abcabd", "x", "abcabd", "abcabd"}, 4},
                          GreedyCase{"fibonacci_word", {fibonacciWord(987)}, 60},
                          GreedyCase{"random_dna", {randomText(2000, 4, 7), randomText(500, 4, 8)}, 2498},
                          GreedyCase{"bytes_of_every_kind", {std::string("\xff,\x00\xff,\x00\xff", 7)}, 6}),
        ::testing::Values(PAIRING::ALL_REPEATS, PAIRING::MOST_FREQUENT)),
    [](const auto& info) {
        const bool all = std::get<1>(info.param) == PAIRING::ALL_REPEATS;
        return std::string(std::get<0>(info.param).name) + (all ? "_all_repeats" : "_most_frequent");
    });

TEST(Greedy, ReusesAWholeDuplicateTarget) {
    const LAYOUT layout({"abcd", "abcd"});
    RunContext ctx;
    const PARSE parse = greedyParse(layout, ctx);
    ASSERT_FALSE(parse.empty());
    EXPECT_EQ(parse.back().start, 4u);
    EXPECT_EQ(parse.back().end, 8u);
    EXPECT_EQ(parse.back().source, 0u);
    EXPECT_EQ(parseJoins(layout, parse), 3u);
}

TEST(Greedy, LetsAStopThrough) {
    const LAYOUT layout({randomText(100000, 2, 1)});
    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    EXPECT_THROW(greedyParse(layout, ctx), RunStopped);
}

}  // namespace
}  // namespace motifloom
