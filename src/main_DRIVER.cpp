#include "main_DRIVER.h"

#include <stdexcept>
#include <utility>

#include "RNA_BOUND.h"
#include "run_PLAN.h"
#include "run_RELEASE.h"
#include "run_STOP.h"

namespace motifloom {

namespace {

void checkTimeout(std::optional<double> timeout) {
    if (timeout && !(*timeout >= 0.0))
        throw std::invalid_argument("timeout must be a number of seconds >= 0");
}

// The way of every run a binding asks for: `ctx` set up from `request`, stopping at `timeout`,
// then, once the memory earlier runs freed in the background is back, `run()`. Returns whether
// a signal stopped the run.
template <typename Run>
bool runAsAsked(RunContext& ctx, const REQUEST& request, std::optional<double> timeout, Run&& run) {
    ctx.seeds.runSeed = request.seed;
    if (request.memory) ctx.memoryBudget = *request.memory;
    ctx.improved = request.improved;
    const auto signalled = stopAsAsked(ctx, timeout, request.pollSignals);
    if (request.freeInBackground) {
        releaseInBackground(ctx);
        Releaser::shared().waitIdle(ctx);
    }
    std::forward<Run>(run)();
    return signalled->load();
}

// The search's pathways fall short of `saving` only when no pathway it can take reaches it.
bool reaches(const SearchResult& found, std::uint64_t upper, std::uint64_t saving) {
    return !found.paths.empty() && upper - found.paths.front().assemblyIndex >= saving;
}

}  // namespace

std::vector<std::string> outputPathVec(const RNA& record, const std::vector<ONE_PATH>& paths) {
    if (paths.empty()) {
        // The bound is unsigned 64-bit: a narrower type would print nonsense past 2 GiB of input.
        return {"  --- No pathway found ---  . Assembly Index = " + std::to_string(upperBound(record))};
    }
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const ONE_PATH& path = paths[k];
        std::string line = "Pathway " + std::to_string(k + 1) +
                           " --- Assembly Index = " + std::to_string(path.assemblyIndex) + " --- ";
        for (std::size_t i = 0; i < path.dupCounts.size(); ++i) {
            line += std::to_string(path.dupCounts[i]);
            line += " * ";
            line += path.dupStrs[i];
            line += " --- ";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> motifloom(std::vector<std::string>& strings) {
    RunContext ctx;
    return motifloom(strings, ctx);
}

std::vector<std::string> motifloom(std::vector<std::string>& strings, RunContext& ctx) {
    const RNA record(strings);
    const SearchResult found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
    return outputPathVec(record, found.paths);
}

std::vector<std::string> motifloom(std::vector<std::string>& strings, const REQUEST& request) {
    checkTimeout(request.timeout);
    RunContext ctx;
    std::vector<std::string> lines;
    runAsAsked(ctx, request, request.timeout, [&] { lines = motifloom(strings, ctx); });
    return lines;
}

ASSEMBLY assemble(const std::vector<std::string>& targets, const REQUEST& request) {
    checkTimeout(request.timeout);
    RunContext ctx;
    ASSEMBLY out;
    const bool signalled = runAsAsked(ctx, request, request.timeout, [&] {
        std::vector<std::string> sorted = targets;  // the plans number the targets as given
        const RNA record(sorted);
        out.upper = upperBound(record);
        out.lower = lowerBound(record, ctx);
        if (request.knownIndex && *request.knownIndex < out.upper)
            ctx.tuning.knownSaving = out.upper - *request.knownIndex;
        SearchResult found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
        if (found.complete && ctx.tuning.knownSaving > 0 &&
            !reaches(found, out.upper, ctx.tuning.knownSaving)) {
            // A known index the search's pathways cannot reach would hide every pathway it can.
            ctx.tuning.knownSaving = 0;
            found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
        }
        out.complete = found.complete;
        out.paths = std::move(found.paths);
    });
    for (ONE_PATH& path : out.paths) path.plan = onTargets(std::move(path.plan), targets);
    out.stats = ctx.stats;
    if (!out.complete) {
        out.stopped = ctx.stopped == StopReason::memory ? StopReason::memory
                      : signalled                       ? StopReason::interrupt
                                                        : StopReason::asked;
    }
    return out;
}

INDEX_RESULT assembleIndexFirst(const std::vector<std::string>& targets, const REQUEST& request) {
    checkTimeout(request.timeout);
    if (request.solverThreads < 1) throw std::invalid_argument("threads must be 1 or more");
    RunContext ctx;
    ctx.tuning.solverThreads = request.solverThreads;
    ctx.tuning.anytime = request.timeout.has_value();
    INDEX_RESULT result;
    const bool signalled =
        runAsAsked(ctx, request, request.timeout, [&] { result = indexEngine(targets, ctx); });
    if (!result.optimal) {
        // Short of the optimum unstopped: the solver's model did not fit, and the greedy pathway
        // and the copy bound are all there is.
        if (result.stopped == StopReason::none) result.stopped = StopReason::size;
        if (result.stopped == StopReason::asked && signalled) result.stopped = StopReason::interrupt;
    }
    return result;
}

}  // namespace motifloom
