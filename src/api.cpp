// The binding behind the package's structured API: byte-string targets in, the search's numbers,
// pathways and counters out. The Python side builds the typed result from these plain values.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "depthFirst_BOUND.h"
#include "main.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

// Often enough for Ctrl-C to feel immediate, rarely enough that taking the lock back costs nothing.
constexpr auto kSignalInterval = std::chrono::milliseconds(50);

using Reuse = std::pair<py::bytes, std::uint64_t>;
using Pathway = std::pair<std::uint64_t, std::vector<Reuse>>;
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
    const Clock::time_point start = Clock::now();
    // Huge timeouts are clamped so that converting them to clock ticks cannot overflow.
    const Clock::duration limit = timeout ? std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(std::min(*timeout, 1e9)))
                                          : Clock::duration::max();
    Clock::time_point nextSignalCheck = start + kSignalInterval;
    ctx.stopRequested = [&] {
        const Clock::time_point now = Clock::now();
        if (now >= nextSignalCheck) {
            nextSignalCheck = now + kSignalInterval;
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        return timeout.has_value() && now - start >= limit;
    };

    std::uint64_t upper = 0;
    std::uint64_t lower = 0;
    motifloom::SearchResult found;
    {
        py::gil_scoped_release release;
        const motifloom::RNA record(strings);
        upper = motifloom::upperBound(record);
        lower = motifloom::lowerBound(record, ctx);
        found = motifloom::depthFirstSearch(record, motifloom::kCacheCapacity, motifloom::kCacheBatch,
                                            motifloom::kCacheShortLen, ctx);
    }

    std::vector<Pathway> paths;
    paths.reserve(found.paths.size());
    for (const motifloom::ONE_PATH& path : found.paths) {
        std::vector<Reuse> reused;
        reused.reserve(path.dupStrs.size());
        for (std::size_t i = 0; i < path.dupStrs.size(); ++i) {
            reused.emplace_back(py::bytes(path.dupStrs[i]), path.dupCounts[i]);
        }
        paths.emplace_back(path.assemblyIndex, std::move(reused));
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

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The search behind motifloom.assemble, on byte-string targets.";
    m.def("assemble", &assemble, py::arg("targets"), py::kw_only(), py::arg("seed") = py::none(),
          py::arg("timeout") = py::none(), py::arg("memory") = py::none(),
          R"(Runs one search and returns (upper_bound, lower_bound, complete, pathways, stats, stopped).

Each pathway is (assembly_index, [(substring, count), ...]) with the substrings in first-use
order; stats is a list of (counter name, value). The interpreter lock is released while the
search runs. With a timeout the search stops after that many seconds and complete is False.
memory caps the bytes the run's own structures hold (1 GiB by default): what it remembers gives
way first, and when that is not enough the run stops. stopped says why an incomplete run ended,
"timeout" or "memory", and is None for a complete one.)");
}
