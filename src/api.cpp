// The binding behind the package's structured API: byte-string targets in, the search's numbers,
// pathways and counters out. The Python side builds the typed result from these plain values.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "depthFirst_BOUND.h"
#include "index.h"
#include "main.h"
#include "main_STOP.h"

namespace py = pybind11;

namespace {

using Reuse = std::pair<py::bytes, std::uint64_t>;
using Join = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
using Pathway = std::tuple<std::uint64_t, std::vector<Reuse>, std::vector<Join>>;
using Stats = std::vector<std::pair<std::string, std::uint64_t>>;
using Outcome =
    std::tuple<std::uint64_t, std::uint64_t, bool, std::vector<Pathway>, Stats, std::optional<std::string>>;

// Why an incomplete run stopped, in the words of the Python API.
std::optional<std::string> stopReason(const motifloom::RunContext& ctx, bool complete) {
    if (complete) return std::nullopt;
    return ctx.stopped == motifloom::StopReason::memory ? "memory" : "timeout";
}

Outcome assemble(const std::vector<py::bytes>& targets, std::optional<std::uint64_t> seed,
                 std::optional<double> timeout, std::optional<std::uint64_t> memory) {
    if (timeout && !(*timeout >= 0.0))
        throw std::invalid_argument("timeout must be a number of seconds >= 0");
    std::vector<std::string> strings(targets.begin(), targets.end());

    motifloom::RunContext ctx;
    ctx.seeds.runSeed = seed;
    if (memory) ctx.memoryBudget = *memory;
    motifloom::binding::stopAsAsked(ctx, timeout);
    motifloom::binding::releaseInBackground(ctx);

    std::uint64_t upper = 0;
    std::uint64_t lower = 0;
    const motifloom::SearchResult found = motifloom::binding::withoutInterpreter([&] {
        motifloom::binding::Releaser::shared().waitIdle(ctx);
        std::vector<std::string> sorted = strings;  // the plans number the targets as given
        const motifloom::RNA record(sorted);
        upper = motifloom::upperBound(record);
        lower = motifloom::lowerBound(record, ctx);
        return motifloom::depthFirstSearch(record, motifloom::kCacheCapacity, motifloom::kCacheBatch,
                                           motifloom::kCacheShortLen, ctx);
    });

    std::vector<Pathway> paths;
    paths.reserve(found.paths.size());
    for (const motifloom::ONE_PATH& path : found.paths) {
        std::vector<Reuse> reused;
        reused.reserve(path.dupStrs.size());
        for (std::size_t i = 0; i < path.dupStrs.size(); ++i) {
            reused.emplace_back(py::bytes(path.dupStrs[i]), path.dupCounts[i]);
        }
        std::vector<Join> plan;
        for (const motifloom::JOIN& j : motifloom::onTargets(path.plan, strings)) {
            plan.emplace_back(j.target, j.start, j.split, j.end);
        }
        paths.emplace_back(path.assemblyIndex, std::move(reused), std::move(plan));
    }
    const motifloom::RunStats& s = ctx.stats;
    Stats stats{{"nodes", s.nodes},
                {"end_states", s.endStates},
                {"filter_calls", s.filterCalls},
                {"schemes", s.schemes},
                {"pairs", s.pairs},
                {"cache_hits", s.cacheHits},
                {"cache_misses", s.cacheMisses},
                {"peak_bytes", s.peakBytes}};
    return {
        upper, lower, found.complete, std::move(paths), std::move(stats), stopReason(ctx, found.complete)};
}

using EngineOutcome = std::tuple<std::uint64_t, std::uint64_t, bool, std::uint64_t, std::vector<Reuse>,
                                 py::bytes, std::string, std::string, std::optional<std::string>>;

EngineOutcome indexEngine(const std::vector<py::bytes>& targets, std::optional<double> timeout,
                          std::optional<std::uint64_t> memory, int threads) {
    if (timeout && !(*timeout >= 0.0))
        throw std::invalid_argument("timeout must be a number of seconds >= 0");
    if (threads < 1) throw std::invalid_argument("threads must be 1 or more");
    std::vector<std::string> strings(targets.begin(), targets.end());
    motifloom::RunContext ctx;
    ctx.tuning.solverThreads = threads;
    ctx.tuning.anytime = timeout.has_value();
    if (timeout) timeout = motifloom::searchSeconds(*timeout, strings);
    motifloom::binding::stopAsAsked(ctx, timeout);
    motifloom::binding::releaseInBackground(ctx);
    if (memory) ctx.memoryBudget = *memory;
    const motifloom::INDEX_RESULT r = motifloom::binding::withoutInterpreter([&] {
        motifloom::binding::Releaser::shared().waitIdle(ctx);
        return motifloom::indexEngine(strings, ctx);
    });
    std::vector<Reuse> reused;
    for (auto& [text, count] : r.reused) reused.emplace_back(py::bytes(text), count);
    // A long plan goes over as its numbers: a tuple a join would take the caller past its
    // deadline on a million characters.
    static_assert(sizeof(motifloom::JOIN) == 4 * sizeof(std::uint64_t), "a join is four words");
    py::bytes plan(reinterpret_cast<const char*>(r.plan.data()), r.plan.size() * sizeof(motifloom::JOIN));
    return {r.upper,
            r.lower,
            r.optimal,
            r.index,
            std::move(reused),
            std::move(plan),
            r.engine == motifloom::ENGINE::SAT ? "sat" : "greedy",
            r.proof == motifloom::PROOF::SOLVER ? "solver" : "lower bound",
            r.stopped == motifloom::StopReason::none ? std::nullopt : stopReason(ctx, false)};
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The search behind motifloom.assemble, on byte-string targets.";
    m.def("assemble", &assemble, py::arg("targets"), py::kw_only(), py::arg("seed") = py::none(),
          py::arg("timeout") = py::none(), py::arg("memory") = py::none(),
          R"(Runs one search and returns (upper_bound, lower_bound, complete, pathways, stats, stopped).

Each pathway is (assembly_index, [(substring, count), ...], [(target, start, split, end), ...])
with the substrings in first-use order, and its joins in building order: targets[target][start:end]
is joined from [start:split] and [split:end]; stats is a list of (counter name, value). The interpreter lock is released while the
search runs. With a timeout the search stops after that many seconds and complete is False.
memory caps the bytes the run's own structures hold (1 GiB by default): what it remembers gives
way first, and when that is not enough the run stops. stopped says why an incomplete run ended,
"timeout" or "memory", and is None for a complete one.)");
    m.def("index_engine", &indexEngine, py::arg("targets"), py::kw_only(), py::arg("timeout") = py::none(),
          py::arg("memory") = py::none(), py::arg("threads") = 2,
          R"(Runs the index-first engine and returns (upper_bound, lower_bound, optimal, index,
reused, plan, engine, bound, stopped).

One pathway: reused is [(substring, count), ...] in first-use order, plan the joins as
(target, start, split, end) in build order, as bytes of native 64-bit words; engine is "sat" or
"greedy" (the solver was not tried), bound is "solver" or "lower bound", what proved lower_bound. stopped is "timeout" or
"memory" when the run ended early, short of the optimum, and None otherwise; a solver's model
that would not fit in memory (1 GiB by default) is not built. threads is how many threads the
solver may use; with 2 its two sides, the one that finds pathways and the one that proves
bounds, run at once.)");
}
