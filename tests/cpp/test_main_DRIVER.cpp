/*
 * Tests the driver's entry points and reports. outputPathVec's lines are checked for the
 * no-pathway bound and for numbered pathways. motifloom must sort the caller's copy, let a
 * throwing stop poll pass out, and still work afterwards. Requests are checked for rejected
 * timeouts and thread counts, for the stop reason each limit gives, and for known-index seeding.
 * answer is checked as the index engine combined with an optional listing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

#include "helpers.h"
#include "main_DRIVER.h"

namespace motifloom {
namespace {

// Start of the single line reported when no pathway exists; the number appended is the bound the
// tests compute.
const std::string kNoPathway = "  --- No pathway found ---  . Assembly Index = ";

TEST(Report, NoPathwayLineCarriesTheUpperBound) {
    std::vector<std::string> none;
    EXPECT_EQ(outputPathVec(RNA(none), {}), std::vector<std::string>{kNoPathway + "0"});
    std::vector<std::string> strings = {"ABC", "DE"};
    // The bound is each segment's length minus one, summed: "ABC" gives 2 and "DE" gives 1, for a
    // total of 3.
    EXPECT_EQ(outputPathVec(RNA(strings), {}), std::vector<std::string>{kNoPathway + "3"});
}

TEST(Report, BoundBeyondTwoGibibytesIsPrintedInFull) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer 2 GiB of text costs its shadow too; the plain build covers this.
    GTEST_SKIP() << "needs more than 2 GiB";
#endif
    RNA huge;
    // 2^31 + 7 bytes in one segment gives a bound of 2^31 + 6 = 2147483654. That is past the
    // signed 32-bit range, so it must be printed without narrowing.
    huge.seq.assign(std::size_t{1} << 31 | 7, 'a');  // 2 GiB + 7 bytes, one segment
    huge.starts = {0};
    EXPECT_EQ(outputPathVec(huge, {}), std::vector<std::string>{kNoPathway + "2147483654"});
}

TEST(Report, OneLinePerPathwayNumberedInOrder) {
    std::vector<std::string> strings = {"ABCD"};
    const RNA record(strings);  // ignored when there are pathways
    // Each path lists texts, their counts, the index and a plan. A path with no texts still gets
    // its numbered line.
    const std::vector<ONE_PATH> paths = {
        {{}, {}, 7, {}},
        {{"AB", "ABC"}, {2, 1}, 5, {}},
        {{"\xc3\xa9\xff"}, {1}, 12345678901234ULL, {}},
    };
    EXPECT_EQ(outputPathVec(record, paths),
              (std::vector<std::string>{
                  "Pathway 1 --- Assembly Index = 7 --- ",
                  "Pathway 2 --- Assembly Index = 5 --- 2 * AB --- 1 * ABC --- ",
                  "Pathway 3 --- Assembly Index = 12345678901234 --- 1 * \xc3\xa9\xff --- ",
              }));
}

TEST(Driver, SortsTheCallersCopyAndReportsTheBest) {
    std::vector<std::string> strings = {"ABRACADABRA", "A", ""};
    const auto lines = motifloom(strings);
    // motifloom sorts the vector it is given in place, so the caller sees the targets reordered.
    EXPECT_EQ(strings, (std::vector<std::string>{"", "A", "ABRACADABRA"}));
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_EQ(line.rfind("Pathway ", 0), 0U);
    EXPECT_NE(lines.front().find(" --- Assembly Index = 7 --- "), std::string::npos);

    std::vector<std::string> nothing = {"A", "", "B"};
    // Segments of zero or one byte add nothing, so the bound is 0 and no pathway is reported.
    EXPECT_EQ(motifloom(nothing), std::vector<std::string>{kNoPathway + "0"});
}

// An interrupted interpreter makes the stop poll throw. The run must let that through and leave
// nothing behind (the sanitized build checks for leaks), wherever the poll happens to be.
struct Interrupted {};

struct ThrowingStopCase {
    const char* name;
    std::vector<std::string> targets;
    // How many polls return false before the poll throws.
    int pollsBeforeThrow;
};

class DriverThrowingStop : public ::testing::TestWithParam<ThrowingStopCase> {};

TEST_P(DriverThrowingStop, PassesTheExceptionOutAndTheNextCallWorks) {
    const ThrowingStopCase& c = GetParam();
    std::vector<std::string> strings = c.targets;
    RunContext ctx;
    int polls = 0;
    ctx.stopRequested = [&]() -> bool {
        if (++polls > c.pollsBeforeThrow) throw Interrupted{};
        return false;
    };
    EXPECT_THROW(motifloom(strings, ctx), Interrupted);

    // A fresh call after the throw must still report ABRACADABRA's index of 7.
    std::vector<std::string> next = {"ABRACADABRA"};
    EXPECT_NE(motifloom(next).front().find(" --- Assembly Index = 7 --- "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverThrowingStop,
                         ::testing::Values(
                             // The root alone holds hundreds of thousands of equal pairs to look at.
                             ThrowingStopCase{"in_the_first_filter", {std::string(200, 'a')}, 2},
                             // About a hundred polls' worth of nodes and filter calls.
                             ThrowingStopCase{"deep_in_the_search", {"bbbbbbaaababaaabaaaabaaabbaa"}, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the run a binding asks for ----

TEST(Request, ATimeoutBelowZeroOrNaNIsRejectedBeforeAnyWork) {
    // A negative timeout and a NaN timeout must each throw invalid_argument from both entry
    // points. Zero solver threads is rejected too.
    for (const double timeout : {-1.0, std::nan("")}) {
        REQUEST request;
        request.timeout = timeout;
        EXPECT_THROW(assemble({"ABAB"}, request), std::invalid_argument) << timeout;
        EXPECT_THROW(assembleIndexFirst({"ABAB"}, request), std::invalid_argument) << timeout;
    }
    REQUEST noThreads;
    noThreads.solverThreads = 0;
    EXPECT_THROW(assembleIndexFirst({"ABAB"}, noThreads), std::invalid_argument);
}

TEST(Request, AssemblyNumbersPlansByTheTargetsAsGiven) {
    // With "x" and a repeated "CDCDAB", the bound is 0 + 5 + 3 + 5 = 13. Each plan must replay
    // against the targets in the caller's order, duplicates and all.
    const std::vector<std::string> targets = {"x", "CDCDAB", "ABAB", "CDCDAB"};
    REQUEST request;
    request.seed = 3;
    const ASSEMBLY a = assemble(targets, request);
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.stopped, StopReason::none);
    EXPECT_EQ(a.upper, 13U);
    EXPECT_LE(a.lower, a.paths.front().assemblyIndex);
    EXPECT_GT(a.stats.nodes, 0U);
    for (const ONE_PATH& path : a.paths) EXPECT_TRUE(testing::replays(targets, path.plan));
}

struct StopCase {
    const char* name;
    REQUEST request;
    StopReason stopped;
};

class RequestStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(RequestStops, AnIncompleteAssemblySaysWhy) {
    // A run of 200 'a's cannot finish under these limits, so the assembly ends incomplete.
    const ASSEMBLY a = assemble({std::string(200, 'a')}, GetParam().request);
    EXPECT_FALSE(a.complete);
    EXPECT_EQ(a.stopped, GetParam().stopped);
}

REQUEST withTimeout(double seconds) {
    REQUEST r;
    r.timeout = seconds;
    return r;
}
REQUEST withMemory(std::uint64_t bytes) {
    REQUEST r;
    r.memory = bytes;
    return r;
}
REQUEST withSignal() {
    REQUEST r;
    r.pollSignals = [] { return true; };
    return r;
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestStops,
                         ::testing::Values(StopCase{"timeout", withTimeout(0.0), StopReason::asked},
                                           StopCase{"memory", withMemory(1000), StopReason::memory},
                                           StopCase{"signal", withSignal(), StopReason::interrupt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Request, WhatTheSignalPollThrowsEndsTheRun) {
    REQUEST request;
    // A throw from the signal poll must pass out of both assemble and motifloom.
    request.pollSignals = []() -> bool { throw Interrupted{}; };
    std::vector<std::string> strings = {std::string(200, 'a')};
    EXPECT_THROW(assemble(strings, request), Interrupted);
    EXPECT_THROW(motifloom(strings, request), Interrupted);
}

TEST(Request, ASignalStopsTheIndexEngineWithItsBestSoFar) {
    // Long enough that the solver is still at work when the first poll comes.
    std::string text;
    // A fixed, repeatable mix of the four letters, with no single letter running long.
    for (int i = 0; i < 600; ++i) text += "ACGT"[(i * 7919 + i / 13 * 31) % 4];
    const INDEX_RESULT r = assembleIndexFirst({text}, withSignal());
    // Even when stopped, the engine returns a lower bound no greater than its index and a plan
    // that replays.
    ASSERT_FALSE(r.optimal);
    EXPECT_EQ(r.stopped, StopReason::interrupt);
    EXPECT_LE(r.lower, r.index);
    EXPECT_TRUE(testing::replays({text}, r.plan));
}

TEST(Request, AnIndexRunShortOfTheOptimumUnstoppedSaysSize) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "ACGT"[(i * 7919 + i / 13 * 31) % 4];
    // Room for the greedy pathway and the copy bound, not for the solver's model.
    const INDEX_RESULT r = assembleIndexFirst({text}, withMemory(1 << 20));
    ASSERT_FALSE(r.optimal);
    EXPECT_EQ(r.engine, ENGINE::GREEDY);
    EXPECT_EQ(r.stopped, StopReason::size);
}

// A known index only lets the search skip: it lists the same pathways, and one it cannot reach
// (below the index) hides none of them.
class KnownIndex : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(KnownIndex, ListsTheSameBestPathways) {
    REQUEST plain;
    plain.seed = 5;
    const ASSEMBLY without = assemble(GetParam(), plain);
    ASSERT_TRUE(without.complete);
    // With no pathway listed, the upper bound stands in as the index.
    const std::uint64_t index = without.paths.empty() ? without.upper : without.paths.front().assemblyIndex;
    // The known index is tried at the true value, two above it, and one below it (held at 0). Each
    // run must list the same pathways in the same order.
    for (const std::uint64_t known : {index, index + 2, index > 0 ? index - 1 : 0}) {
        REQUEST seeded = plain;
        seeded.knownIndex = known;
        const ASSEMBLY with = assemble(GetParam(), seeded);
        EXPECT_TRUE(with.complete) << known;
        ASSERT_EQ(with.paths.size(), without.paths.size()) << known;
        for (std::size_t k = 0; k < with.paths.size(); ++k) {
            EXPECT_EQ(with.paths[k].dupStrs, without.paths[k].dupStrs) << known;
            EXPECT_EQ(with.paths[k].dupCounts, without.paths[k].dupCounts) << known;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, KnownIndex,
                         ::testing::Values(std::vector<std::string>{"ABRACADABRA"},
                                           std::vector<std::string>{"bbbbbbaaababaaabaaaabaaabbaa"},
                                           std::vector<std::string>{"ABAB", "AB", "CDCDAB"},
                                           std::vector<std::string>{"ABCDEFG"}));

// ---- one answer from the engine and the listing ----

struct AnswerCase {
    const char* name;
    std::vector<std::string> targets;
    // Upper limit on how many pathways to list; no value means no limit.
    std::optional<std::uint64_t> pathways;
    std::optional<std::uint64_t> memory;
    // Whether the listing is expected to run, and why it stopped.
    bool listed;
    StopReason listingStopped;
};

class OneAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(OneAnswer, AProvenIndexStaysProvenWhateverTheListingDoes) {
    const AnswerCase& c = GetParam();
    REQUEST request;
    request.seed = 1;
    request.pathways = c.pathways;
    request.memory = c.memory;
    const ANSWER a = answer(c.targets, request);
    EXPECT_TRUE(a.optimal);
    EXPECT_EQ(a.stopped, StopReason::none);
    EXPECT_EQ(a.lower, a.index);
    EXPECT_EQ(a.listed, c.listed);
    EXPECT_EQ(a.listingStopped, c.listingStopped);
    ASSERT_FALSE(a.paths.empty());
    if (c.pathways) {
        EXPECT_LE(a.paths.size(), *c.pathways);
    }
    for (const ONE_PATH& path : a.paths) {
        EXPECT_EQ(path.assemblyIndex, a.index);
        EXPECT_TRUE(testing::replays(c.targets, path.plan));
    }
    // A listing that ran to the end must credit the proof to the search.
    if (a.listed && a.listingStopped == StopReason::none) {
        EXPECT_EQ(a.provenBy, PROVEN_BY::search);
    }
    // Without a listing, the pathway cannot have come from the search.
    if (!a.listed) {
        EXPECT_NE(a.foundBy, FOUND_BY::search);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneAnswer,
    ::testing::Values(
        AnswerCase{"engine_alone", {"ABRACADABRA"}, 1, std::nullopt, false, StopReason::none},
        AnswerCase{"every_pathway", {"ABRACADABRA"}, std::nullopt, std::nullopt, true, StopReason::none},
        AnswerCase{"at_most_two", {"abcabcXabcY", "abcab"}, 2, std::nullopt, true, StopReason::none},
        // The engine proves 7 in under 3 KiB; the listing runs out of memory at once.
        AnswerCase{"listing_out_of_memory", {"ABRACADABRA"}, std::nullopt, 4096, true, StopReason::memory},
        // Nothing to reuse: the engine's plain pathway is the only one, with no listing.
        AnswerCase{"no_reuse", {"ABCD"}, std::nullopt, std::nullopt, false, StopReason::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneAnswer, TheSearchAloneListsWhatAssemblyLists) {
    const std::vector<std::string> targets = {"x", "CDCDAB", "ABAB", "CDCDAB"};
    REQUEST request;
    request.seed = 3;
    const ASSEMBLY listing = assemble(targets, request);
    // Turning off indexFirst and the pathway limit makes answer rely on the search alone. Its list
    // must then match assemble's under the same seed of 3.
    request.indexFirst = false;
    request.pathways.reset();
    const ANSWER a = answer(targets, request);
    EXPECT_TRUE(a.listed);
    EXPECT_EQ(a.foundBy, FOUND_BY::search);
    ASSERT_EQ(a.paths.size(), listing.paths.size());
    for (std::size_t k = 0; k < a.paths.size(); ++k) EXPECT_EQ(a.paths[k].dupStrs, listing.paths[k].dupStrs);
    EXPECT_EQ(a.index, listing.paths.front().assemblyIndex);
}

TEST(OneAnswer, AnInterruptedEngineIsNotFollowedByAListing) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "ACGT"[(i * 7919 + i / 13 * 31) % 4];
    // The signal poll answers true at once, so the engine stops interrupted. answer must then skip
    // the listing and still keep lower <= index.
    REQUEST request = withSignal();
    request.pathways.reset();
    const ANSWER a = answer({text}, request);
    EXPECT_FALSE(a.optimal);
    EXPECT_EQ(a.stopped, StopReason::interrupt);
    EXPECT_FALSE(a.listed);
    EXPECT_LE(a.lower, a.index);
}

}  // namespace
}  // namespace motifloom
