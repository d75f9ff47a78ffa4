#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "helpers.h"
#include "index.h"
#include "index_GREEDY.h"
#include "index_ONCE.h"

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

// The frequent pairing, counted afresh before every pair: takes the pair with the most
// occurrences (overlapping ones included; ties as `ties` says, pieces numbered in the order they
// are made, after the bytes) among those with two that do not overlap, and replaces them from
// the left. Gives the joins the pathway takes: a join per piece, and the joins between each
// target's pieces.
std::uint64_t countedAfresh(const std::vector<std::string>& targets, TIES ties) {
    constexpr std::uint64_t kGap = UINT64_MAX;
    std::vector<std::uint64_t> seq;
    for (const std::string& t : targets) {
        for (unsigned char c : t) seq.push_back(c);
        seq.push_back(kGap);
    }
    std::uint64_t pieces = 0;
    for (;;) {
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::uint64_t, std::uint64_t>> seen;
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> lastTaken;
        for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
            if (seq[i] == kGap || seq[i + 1] == kGap) continue;
            const std::pair<std::uint64_t, std::uint64_t> pair{seq[i], seq[i + 1]};
            auto& [all, apart] = seen[pair];
            ++all;
            const auto last = lastTaken.find(pair);
            if (last == lastTaken.end() || last->second + 1 < i) {
                ++apart;
                lastTaken[pair] = i;
            }
        }
        auto tieOrder = [&](std::uint64_t left, std::uint64_t right) {
            switch (ties) {
                case TIES::NEWEST_LEFT:
                    return std::make_pair(left, right);
                case TIES::OLDEST_LEFT:
                    return std::make_pair(~left, ~right);
                case TIES::NEWEST_RIGHT:
                    return std::make_pair(right, left);
                case TIES::OLDEST_RIGHT:
                    return std::make_pair(~right, ~left);
            }
            return std::make_pair(left, right);
        };
        std::pair<std::uint64_t, std::uint64_t> best{kGap, kGap};
        std::tuple<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> most{0, {0, 0}};
        for (const auto& [pair, counts] : seen) {
            const auto rank = std::make_tuple(counts.first, tieOrder(pair.first, pair.second));
            if (counts.second >= 2 && rank > most) {
                most = rank;
                best = pair;
            }
        }
        if (best.first == kGap) break;
        std::vector<std::uint64_t> next;
        for (std::size_t i = 0; i < seq.size(); ++i) {
            if (i + 1 < seq.size() && std::make_pair(seq[i], seq[i + 1]) == best) {
                next.push_back(256 + pieces);
                ++i;
            } else {
                next.push_back(seq[i]);
            }
        }
        ++pieces;
        seq.swap(next);
    }
    std::uint64_t joins = pieces;
    std::uint64_t symbols = 0;
    for (std::uint64_t s : seq) {
        if (s != kGap) {
            ++symbols;
        } else if (symbols > 0) {
            joins += symbols - 1;
            symbols = 0;
        }
    }
    return joins;
}

// The frequent pairing edits its sequence in place and keeps its counts as it goes: runs and
// overlapping pairs ("aaaa", "abab") beside the pairs it replaces are where that can go wrong.
TEST(Greedy, FrequentPairingMatchesCountingAfresh) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 gen(seed);
        std::vector<std::string> targets(1 + gen() % 3);
        for (std::size_t k = 0; k < targets.size(); ++k) {
            std::string& t = targets[k];
            t = randomText(1 + gen() % 120, 1 + static_cast<int>(seed % 3), seed * 7 + k);
            t.insert(gen() % (t.size() + 1), std::string(gen() % 12, 'a'));
        }
        if (std::set<std::string>(targets.begin(), targets.end()).size() < targets.size())
            continue;  // a duplicate target is reused whole
        const LAYOUT layout(targets);
        RunContext ctx;
        for (const TIES ties :
             {TIES::NEWEST_LEFT, TIES::OLDEST_LEFT, TIES::NEWEST_RIGHT, TIES::OLDEST_RIGHT}) {
            const PARSE parse = greedyParse(layout, ctx, PAIRING::MOST_FREQUENT, ties);
            EXPECT_EQ(parseJoins(layout, parse), countedAfresh(targets, ties))
                << "seed " << seed << ", ties " << static_cast<int>(ties);
            PLAN plan = planOfParse(layout, parse);
            buildEachOnce(targets, plan);
            EXPECT_TRUE(replays(targets, plan)) << "seed " << seed << ", ties " << static_cast<int>(ties);
        }
    }
}

// The best of the pairings is kept as they come: a stop part way leaves the best finished so far.
TEST(Greedy, BestPairingKeepsTheBestSoFar) {
    // Here the later orders of ties beat the first.
    const std::vector<std::string> targets = {randomText(3000, 4, 4), randomText(700, 2, 5)};
    const LAYOUT layout(targets);
    RunContext whole;
    PARSE best;
    bestGreedyParse(layout, whole, best);
    std::uint64_t fewest = parseJoins(layout, greedyParse(layout, whole));
    for (const TIES ties : {TIES::NEWEST_LEFT, TIES::OLDEST_LEFT, TIES::NEWEST_RIGHT, TIES::OLDEST_RIGHT})
        fewest =
            std::min(fewest, parseJoins(layout, greedyParse(layout, whole, PAIRING::MOST_FREQUENT, ties)));
    EXPECT_EQ(parseJoins(layout, best), fewest);
    // Past the size, only the first order of ties.
    PARSE first;
    bestGreedyParse(layout, whole, first, 100);
    EXPECT_EQ(parseJoins(layout, first),
              std::min(parseJoins(layout, greedyParse(layout, whole)),
                       parseJoins(layout, greedyParse(layout, whole, PAIRING::MOST_FREQUENT))));
    EXPECT_LT(parseJoins(layout, best), parseJoins(layout, first));

    // A stop after each number of polls in turn, until one is never asked for.
    std::uint64_t kept = 0;  // the joins of each stop's pathway, which only fall
    bool keptWorse = false;  // some stop kept an earlier pairing's pathway, not the best
    for (int polls = 0;; ++polls) {
        RunContext ctx;
        int left = polls;
        ctx.stopRequested = [&] { return --left < 0; };
        PARSE partial;
        try {
            bestGreedyParse(layout, ctx, partial);
            EXPECT_EQ(parseJoins(layout, partial), parseJoins(layout, best));
            break;
        } catch (const RunStopped&) {
        }
        if (partial.empty()) continue;  // stopped inside the first pairing
        const std::uint64_t joins = parseJoins(layout, partial);
        EXPECT_TRUE(kept == 0 || joins <= kept) << polls << " polls";
        kept = joins;
        keptWorse = keptWorse || joins > parseJoins(layout, best);
        PLAN plan = planOfParse(layout, partial);
        buildEachOnce(targets, plan);
        EXPECT_TRUE(replays(targets, plan)) << polls << " polls";
    }
    EXPECT_TRUE(keptWorse);
}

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

// Each pairing holds what it builds against the budget: with less than it takes, it stops for
// memory, within the budget, and gives back all it held.
class GreedyBudget : public ::testing::TestWithParam<PAIRING> {};

TEST_P(GreedyBudget, StopsForMemoryWithinTheBudget) {
    const LAYOUT layout({randomText(50000, 4, 2)});
    RunContext free;
    const PARSE parse = greedyParse(layout, free, GetParam());
    EXPECT_EQ(free.held(), 0u);
    RunContext exact;
    exact.memoryBudget = free.stats.peakBytes;
    EXPECT_EQ(greedyParse(layout, exact, GetParam()).size(), parse.size());
    RunContext half;
    half.memoryBudget = free.stats.peakBytes / 2;
    EXPECT_THROW(greedyParse(layout, half, GetParam()), RunStopped);
    EXPECT_EQ(half.stopped, StopReason::memory);
    EXPECT_LE(half.stats.peakBytes, half.memoryBudget);
    EXPECT_EQ(half.held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairings, GreedyBudget,
                         ::testing::Values(PAIRING::ALL_REPEATS, PAIRING::MOST_FREQUENT),
                         [](const auto& info) {
                             return std::string(info.param == PAIRING::ALL_REPEATS ? "all_repeats"
                                                                                   : "most_frequent");
                         });

TEST(Greedy, LetsAStopThrough) {
    const LAYOUT layout({randomText(100000, 2, 1)});
    RunContext ctx;
    ctx.stopRequested = [] { return true; };
    EXPECT_THROW(greedyParse(layout, ctx), RunStopped);
}

}  // namespace
}  // namespace motifloom
