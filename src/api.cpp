// The binding behind the package's structured API: byte-string targets in, the core's named
// results out as dicts of plain values, which the Python side builds its typed result from.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main.h"
#include "main_INTERPRETER.h"

namespace py = pybind11;

namespace {

// Why a run ended early, in the words of the Python API.
py::object stoppedWord(motifloom::StopReason stopped) {
    // The asked reason falls through to the shared return and reads as "timeout", as does any
    // value outside the listed cases.
    switch (stopped) {
        case motifloom::StopReason::none:
            return py::none();
        case motifloom::StopReason::memory:
            return py::str("memory");
        case motifloom::StopReason::interrupt:
            return py::str("interrupt");
        case motifloom::StopReason::size:
            return py::str("size");
        case motifloom::StopReason::effort:
            return py::str("effort");
        case motifloom::StopReason::asked:
            break;
    }
    return py::str("timeout");
}

// Pairs each reused substring, as bytes, with its count by index; dupStrs and dupCounts are read
// in step.
py::list reusedOf(const motifloom::ONE_PATH& path) {
    py::list out;
    for (std::size_t i = 0; i < path.dupStrs.size(); ++i)
        out.append(py::make_tuple(py::bytes(path.dupStrs[i]), path.dupCounts[i]));
    return out;
}

// Every counter of either kind of run, in the package's order; those that do not apply to a run
// are None, not 0.
py::dict statsOf(const motifloom::RunStats* search, const motifloom::INDEX_STATS* engine) {
    // `present` may be a pointer or a bool; any truthy value gives the cast value, otherwise None.
    auto of = [](auto present, auto value) -> py::object {
        return present ? py::object(py::cast(value)) : py::object(py::none());
    };
    // Absent stats are replaced by default-constructed ones so every field can be read; the `of`
    // guard then turns them into None.
    const motifloom::RunStats s = search ? *search : motifloom::RunStats{};
    const motifloom::INDEX_STATS e = engine ? *engine : motifloom::INDEX_STATS{};
    py::dict out;
    out["nodes"] = of(search, s.nodes);
    out["end_states"] = of(search, s.endStates);
    out["filter_calls"] = of(search, s.filterCalls);
    out["schemes"] = of(search, s.schemes);
    out["pairs"] = of(search, s.pairs);
    out["cache_hits"] = of(search, s.cacheHits);
    out["cache_misses"] = of(search, s.cacheMisses);
    // peak_bytes is the one counter that is never None: it is the larger of the two peaks, with 0
    // for a run that did not happen.
    out["peak_bytes"] = std::max(search ? s.peakBytes : 0, engine ? e.peakBytes : 0);
    out["solver_calls"] = of(engine, e.solverCalls);
    out["search_moves"] = of(engine, e.searchMoves);
    // A negative firstSeconds counts as absent and reads as None.
    out["first_answer"] = of(engine && e.firstSeconds >= 0, e.firstSeconds);
    return out;
}

motifloom::REQUEST requestOf(std::optional<std::uint64_t> seed, std::optional<double> timeout,
                             std::optional<std::uint64_t> memory, py::object stop) {
    motifloom::REQUEST request;
    request.seed = seed;
    request.timeout = timeout;
    request.memory = memory;
    // The stop object goes to the binding's signal poll; a None stop is passed through unchanged.
    request.pollSignals = motifloom::binding::pythonSignalsKeepingTheAnswer(std::move(stop));
    // Every request from this module frees its structures in the background.
    request.freeInBackground = true;
    return request;
}

// The engine's latest numbers, written by its threads and read by the signal poll, which alone
// may call into Python.
struct Progress {
    // These fields are atomic because engine threads store them while the polling thread reads and
    // clears them.
    std::atomic<std::uint64_t> joins{0};
    std::atomic<std::uint64_t> lower{0};
    std::atomic<bool> fresh{false};
};

// Makes `request` hand the engine's improvements to `callback(joins, lower)` on the poll's
// thread, with the interpreter lock held; what the callback raises passes out of the run.
void reportProgress(motifloom::REQUEST& request, py::object callback) {
    if (callback.is_none()) return;
    // A shared pointer lets the improvement hook and the wrapped poll reach the same Progress,
    // which lives as long as either std::function does.
    auto progress = std::make_shared<Progress>();
    // Each improvement overwrites the last, so a poll reports only the latest pair; earlier ones
    // that arrive between two polls are not reported.
    request.improved = [progress](std::uint64_t joins, std::uint64_t lower) {
        progress->joins.store(joins);
        progress->lower.store(lower);
        progress->fresh.store(true);
    };
    // The callback is held through a shared pointer, so copying the std::function copies the
    // pointer, not the Python object.
    request.pollSignals = [poll = std::move(request.pollSignals), progress,
                           callback = std::make_shared<py::object>(std::move(callback))] {
        // The original poll runs first. If the callback then raises, that exception leaves instead
        // of the stop result.
        const bool stop = poll();
        // exchange(false) reads and clears the flag in one step, so each batch of stores triggers
        // at most one call.
        if (progress->fresh.exchange(false)) {
            // The run holds the interpreter unlocked, so the lock is taken back only around the
            // Python call.
            py::gil_scoped_acquire gil;
            (*callback)(progress->joins.load(), progress->lower.load());
        }
        return stop;
    };
}

// A plan goes over as its numbers in native 64-bit words: a tuple a join would take the caller
// past its deadline on a million characters, and the package reads them as it needs them.
py::bytes planBytes(const motifloom::PLAN& plan) {
    // The byte layout handed to Python assumes exactly four 64-bit words per join; any other size
    // stops the build.
    static_assert(sizeof(motifloom::JOIN) == 4 * sizeof(std::uint64_t), "a join is four words");
    // The length in bytes is the number of joins times sizeof(JOIN). Example: three joins give 96
    // bytes.
    return py::bytes(reinterpret_cast<const char*>(plan.data()), plan.size() * sizeof(motifloom::JOIN));
}

const char* foundWord(motifloom::FOUND_BY found) {
    switch (found) {
        // The search enumerator and any unlisted value fall through to "search".
        case motifloom::FOUND_BY::sat:
            return "sat";
        case motifloom::FOUND_BY::greedy:
            return "greedy";
        case motifloom::FOUND_BY::local:
            return "local search";
        case motifloom::FOUND_BY::search:
            break;
    }
    return "search";
}

const char* provenWord(motifloom::PROVEN_BY proven) {
    switch (proven) {
        // As with foundWord, search and any unlisted value fall through to "search".
        case motifloom::PROVEN_BY::solver:
            return "solver";
        case motifloom::PROVEN_BY::lowerBound:
            return "lower bound";
        case motifloom::PROVEN_BY::trivial:
            return "trivial";
        case motifloom::PROVEN_BY::search:
            break;
    }
    return "search";
}

py::dict solve(const std::vector<py::bytes>& targets, std::optional<std::uint64_t> seed,
               std::optional<double> timeout, std::optional<std::uint64_t> memory, py::object pathways,
               bool indexFirst, int threads, py::object progress, std::optional<double> effort,
               py::object stop) {
    // The targets are copied into std::string while the lock is still held, because the run that
    // follows works without the interpreter.
    const std::vector<std::string> strings(targets.begin(), targets.end());
    motifloom::REQUEST request = requestOf(seed, timeout, memory, std::move(stop));
    request.effort = effort;
    // None means every pathway and becomes nullopt; any other value is cast to an unsigned
    // integer, and the cast raises if it does not fit.
    request.pathways = pathways.is_none() ? std::nullopt : std::optional(pathways.cast<std::uint64_t>());
    request.indexFirst = indexFirst;
    request.solverThreads = threads;
    // A copy of the plain poll is kept before reportProgress wraps it, so the check after the run
    // does not call the progress callback.
    const std::function<bool()> signals = request.pollSignals;
    reportProgress(request, std::move(progress));
    // The whole answer is computed without the interpreter lock; only the wrapped poll takes it
    // back.
    motifloom::ANSWER a =
        motifloom::binding::withoutInterpreter([&] { return motifloom::answer(strings, request); });
    // A Ctrl-C while the answer was handed over is one that came too late to stop the run: it
    // keeps the answer, as one during the run would (a second one raises KeyboardInterrupt).
    if (signals() && !a.optimal) a.stopped = motifloom::StopReason::interrupt;

    // Each pathway becomes one dict holding its index, its reused pairs and its plan bytes.
    py::list paths;
    for (const motifloom::ONE_PATH& path : a.paths) {
        py::dict pathway;
        pathway["index"] = path.assemblyIndex;
        pathway["reused"] = reusedOf(path);
        pathway["plan"] = planBytes(path.plan);
        paths.append(std::move(pathway));
    }
    py::dict out;
    out["upper_bound"] = a.upper;
    out["index"] = a.index;
    out["lower_bound"] = a.lower;
    out["optimal"] = a.optimal;
    out["pathways"] = std::move(paths);
    out["engine"] = foundWord(a.foundBy);
    out["bound"] = provenWord(a.provenBy);
    out["stopped"] = stoppedWord(a.stopped);
    out["listing_stopped"] = stoppedWord(a.listingStopped);
    // Counters are filled only for a run that actually took place; the other run's counters come
    // out as None.
    out["stats"] = statsOf(a.listed ? &a.stats : nullptr, a.engineRan ? &a.engineStats : nullptr);
    out["elapsed"] = a.seconds;
    return out;
}

py::dict indexEngine(const std::vector<py::bytes>& targets, std::optional<double> timeout,
                     std::optional<std::uint64_t> memory, int threads, py::object progress) {
    const std::vector<std::string> strings(targets.begin(), targets.end());
    // There is no seed and no stop object here; only Ctrl-C and the timeout can end the run early.
    motifloom::REQUEST request = requestOf(std::nullopt, timeout, memory, py::none());
    request.solverThreads = threads;
    // As in solve, the unwrapped poll is kept for the check after the run.
    const std::function<bool()> signals = request.pollSignals;
    reportProgress(request, std::move(progress));
    motifloom::INDEX_RESULT r = motifloom::binding::withoutInterpreter(
        [&] { return motifloom::assembleIndexFirst(strings, request); });

    py::list reused;
    for (const auto& [text, count] : r.reused) reused.append(py::make_tuple(py::bytes(text), count));
    py::dict out;
    out["upper_bound"] = r.upper;
    out["lower_bound"] = r.lower;
    out["optimal"] = r.optimal;
    out["index"] = r.index;
    out["reused"] = std::move(reused);
    // The plan is None when the run produced no pathway, and otherwise uses the same byte layout
    // as planBytes.
    out["plan"] = r.planned ? py::object(py::bytes(reinterpret_cast<const char*>(r.plan.data()),
                                                   r.plan.size() * sizeof(motifloom::JOIN)))
                            : py::object(py::none());
    // Any engine other than SAT or LOCAL reads as "greedy".
    out["engine"] = r.engine == motifloom::ENGINE::SAT     ? "sat"
                    : r.engine == motifloom::ENGINE::LOCAL ? "local search"
                                                           : "greedy";
    // Any proof other than SOLVER or LOWER_BOUND reads as "trivial".
    out["bound"] = r.proof == motifloom::PROOF::SOLVER        ? "solver"
                   : r.proof == motifloom::PROOF::LOWER_BOUND ? "lower bound"
                                                              : "trivial";
    // A null search pointer makes every exhaustive-search counter None, leaving only the engine's
    // counters.
    out["stats"] = statsOf(nullptr, &r.stats);
    // A Ctrl-C while the answer was handed over is one that came too late to stop the run: it
    // keeps the answer, as one during the run would (a second one raises KeyboardInterrupt).
    if (signals() && !r.optimal) r.stopped = motifloom::StopReason::interrupt;
    // stopped is set after the late Ctrl-C check above, so an interrupt raised at handover is
    // included.
    out["stopped"] = stoppedWord(r.stopped);
    return out;
}

}  // namespace

// Builds the _core module with two functions whose options are keyword-only after `targets`.
PYBIND11_MODULE(_core, m) {
    m.doc() = "The search behind motifloom.assemble, on byte-string targets.";
    // The defaults are one pathway, index-first on and two solver threads; every other option
    // defaults to None.
    m.def("solve", &solve, py::arg("targets"), py::kw_only(), py::arg("seed") = py::none(),
          py::arg("timeout") = py::none(), py::arg("memory") = py::none(), py::arg("pathways") = 1,
          py::arg("index_first") = true, py::arg("threads") = 2, py::arg("progress") = py::none(),
          py::arg("effort") = py::none(), py::arg("stop") = py::none(),
          R"(Answers one problem and returns a dict: upper_bound, index, lower_bound, optimal,
pathways, engine, bound, stopped, listing_stopped, stats, elapsed.

pathways asks for that many best pathways, None for every one: 1 runs the index-first engine
alone; more list them by the exhaustive search from its index, in what is left of the timeout
(index_first=False: the exhaustive search alone). Each pathway is a dict: index, reused
[(substring, count), ...] in first-use order, and plan, its joins in building order as
(target, start, split, end) in native 64-bit words: targets[target][start:end] is joined from
[start:split] and [split:end]. engine says what found the index ("search", "sat", "greedy",
"local search"), bound what proved lower_bound ("search", "solver", "lower bound", "trivial").
stopped says why the index is not proven ("timeout", "memory", "interrupt" for the first Ctrl-C
on any thread or the stop,
"size" when the solver's model would not fit, "effort" when the budget of work was spent),
listing_stopped why the listing ended before it had every best pathway, the index proven or not;
both None otherwise. stats maps every counter to its value: the exhaustive search's and the
engine's, each None when that run did not happen. memory caps the bytes each run's own structures hold (1 GiB
by default). progress, if given, is called as progress(joins, lower) whenever the engine's best
pathway or proven bound improves. effort, units of about a second each, is a budget of the runs'
own work: with a seed the same answer on any machine. stop, if given, is asked is_set() at every
look for signals (a threading.Event, say): true stops the runs as the first Ctrl-C does. The
interpreter lock is released while the runs go on.)");
    // The same keyword-only style as solve, but without seed, pathways, effort or stop.
    m.def("index_engine", &indexEngine, py::arg("targets"), py::kw_only(), py::arg("timeout") = py::none(),
          py::arg("memory") = py::none(), py::arg("threads") = 2, py::arg("progress") = py::none(),
          R"(Runs the index-first engine and returns a dict: upper_bound, lower_bound, optimal, index,
reused, plan, engine, bound, stats, stopped.

One pathway: reused is [(substring, count), ...] in first-use order, plan the joins as
(target, start, split, end) in build order, as bytes of native 64-bit words, or None when the run
was stopped (Ctrl-C, or memory) before it had any pathway: index is then upper_bound. engine is
"sat" or "greedy" (the solver was not tried), bound is "solver", "lower bound" (the copy bound) or
"trivial" (from counts alone, before the copy bound), what proved lower_bound. stats maps each
counter's name to its value, None for those of the exhaustive search; first_answer is the seconds
until the first answer (a greedy pathway and the copy bound), which no timeout cuts short.
stopped is "timeout", "memory" or "interrupt" when the run ended early, short of the optimum,
"size" when the solver's model would not fit in memory (1 GiB by default) and only the greedy
pathway and the copy bound are given, and None otherwise. threads is how many threads the solver
may use; with 2 its two sides, the one that finds pathways and the one that proves bounds, run at
once. progress, if given, is called as progress(joins, lower) whenever the best pathway or the
proven bound improves, on the calling thread.)");
}
