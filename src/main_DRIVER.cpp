#include "main_DRIVER.h"

#include <algorithm>
#include <chrono>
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

// A budget of no work at all is still one: the smallest there is.
std::uint64_t workOfEffort(double effort) {
    return std::max<std::uint64_t>(1,
                                   static_cast<std::uint64_t>(effort * static_cast<double>(kWorkPerEffort)));
}

void checkRequest(const REQUEST& request) {
    checkTimeout(request.timeout);
    if (request.effort && !(*request.effort >= 0.0 && *request.effort <= 1e9))
        throw std::invalid_argument("effort must be a number >= 0 and at most 1e9");
}

// The way of every run a binding asks for: `ctx` set up from `request`, stopping at `timeout`,
// then, once the memory earlier runs freed in the background is back, `run()`. Returns whether
// a signal stopped the run.
template <typename Run>
bool runAsAsked(RunContext& ctx, const REQUEST& request, std::optional<double> timeout, Run&& run) {
    ctx.seeds.runSeed = request.seed;
    if (request.memory) ctx.memoryBudget = *request.memory;
    if (request.effort) ctx.workBudget = workOfEffort(*request.effort);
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
    REQUEST every = request;
    every.indexFirst = false;
    every.pathways.reset();
    every.knownIndex.reset();
    const ANSWER found = answer(strings, every);
    std::sort(strings.begin(), strings.end());
    return outputPathVec(RNA(strings), found.paths);
}

ASSEMBLY assemble(const std::vector<std::string>& targets, const REQUEST& request) {
    checkRequest(request);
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
        out.stopped = ctx.stopped == StopReason::memory   ? StopReason::memory
                      : ctx.stopped == StopReason::effort ? StopReason::effort
                      : signalled                         ? StopReason::interrupt
                                                          : StopReason::asked;
    }
    return out;
}

INDEX_RESULT assembleIndexFirst(const std::vector<std::string>& targets, const REQUEST& request) {
    checkRequest(request);
    if (request.solverThreads < 1) throw std::invalid_argument("threads must be 1 or more");
    RunContext ctx;
    ctx.tuning.solverThreads = request.solverThreads;
    ctx.tuning.anytime = request.timeout.has_value() || request.effort.has_value();
    ctx.tuning.searchAlone = request.searchAlone;
    INDEX_RESULT result;
    const bool signalled =
        runAsAsked(ctx, request, request.timeout, [&] { result = indexEngine(targets, ctx); });
    result.work = ctx.spent();
    if (!result.optimal) {
        // Short of the optimum unstopped: the solver's model did not fit, and the greedy pathway
        // and the copy bound are all there is.
        if (result.stopped == StopReason::none) result.stopped = StopReason::size;
        if (result.stopped == StopReason::asked && signalled) result.stopped = StopReason::interrupt;
    }
    return result;
}

namespace {

ANSWER ofListing(ASSEMBLY&& a) {
    ANSWER out;
    out.upper = a.upper;
    out.index = a.upper;
    for (const ONE_PATH& path : a.paths) out.index = std::min(out.index, path.assemblyIndex);
    out.optimal = a.complete;
    out.lower = a.complete ? out.index : std::min(a.lower, out.index);
    out.paths = std::move(a.paths);
    out.stopped = a.stopped;
    out.listingStopped = a.stopped;
    out.listed = true;
    out.stats = a.stats;
    return out;
}

ANSWER ofEngine(INDEX_RESULT&& r) {
    ANSWER out;
    out.upper = r.upper;
    out.index = r.index;
    out.lower = r.optimal ? r.index : std::min(r.lower, r.index);
    out.optimal = r.optimal;
    // The engine's pathway is a plan even without reuse: the plain joins. A run stopped before it
    // had any has none.
    if (r.planned) {
        ONE_PATH path;
        for (auto& [text, count] : r.reused) {
            path.dupStrs.push_back(std::move(text));
            path.dupCounts.push_back(count);
        }
        path.assemblyIndex = r.index;
        path.plan = std::move(r.plan);
        out.paths.push_back(std::move(path));
    }
    out.foundBy = r.engine == ENGINE::SAT     ? FOUND_BY::sat
                  : r.engine == ENGINE::LOCAL ? FOUND_BY::local
                                              : FOUND_BY::greedy;
    out.provenBy = r.proof == PROOF::SOLVER        ? PROVEN_BY::solver
                   : r.proof == PROOF::LOWER_BOUND ? PROVEN_BY::lowerBound
                                                   : PROVEN_BY::trivial;
    out.engineRan = true;
    out.engineStats = r.stats;
    out.stopped = r.stopped;
    return out;
}

// The listing's pathways replace the engine's once they reach its index; its end proves the
// index, and its stop leaves an index the engine proved proven.
void addListing(ANSWER& out, ANSWER&& listed) {
    out.listed = true;
    out.stats = listed.stats;
    out.listingStopped = listed.listingStopped;
    if (!listed.paths.empty() && listed.index <= out.index) {
        out.paths = std::move(listed.paths);
        out.index = listed.index;
        out.foundBy = FOUND_BY::search;
    }
    if (listed.optimal) {
        // The listing's end proves the index by itself.
        out.optimal = true;
        out.lower = out.index;
        out.provenBy = PROVEN_BY::search;
        out.stopped = StopReason::none;
        return;
    }
    if (out.optimal) return;
    if (listed.lower > out.lower) {
        out.lower = std::min(listed.lower, out.index);
        out.provenBy = PROVEN_BY::search;
    }
    out.stopped = listed.stopped;
}

}  // namespace

ANSWER answer(const std::vector<std::string>& targets, const REQUEST& request) {
    checkRequest(request);
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ANSWER out;
    if (!request.indexFirst) {
        out = ofListing(assemble(targets, request));
    } else {
        const bool more = request.pathways != std::optional<std::uint64_t>{1};
        REQUEST first = request;
        first.searchAlone = request.searchAlone && !more;
        INDEX_RESULT engine = assembleIndexFirst(targets, first);
        const bool nothingToList = engine.optimal && engine.reused.empty();
        const StopReason engineStop = engine.stopped;
        const std::uint64_t engineIndex = engine.index, engineWork = engine.work;
        out = ofEngine(std::move(engine));
        if (more && !nothingToList && engineStop != StopReason::interrupt) {
            REQUEST rest = request;
            rest.knownIndex = engineIndex;
            if (request.timeout) rest.timeout = std::max(0.0, *request.timeout - seconds());
            if (request.effort)
                rest.effort =
                    std::max(0.0, *request.effort - static_cast<double>(engineWork) / kWorkPerEffort);
            addListing(out, ofListing(assemble(targets, rest)));
        }
    }
    if (request.pathways && out.paths.size() > *request.pathways) out.paths.resize(*request.pathways);
    out.seconds = seconds();
    return out;
}

}  // namespace motifloom
