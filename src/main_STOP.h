#pragma once

// How both Python modules stop a search: at a deadline, or when a signal handler raises (Ctrl-C
// as KeyboardInterrupt), polled on one clock whether or not the caller holds the interpreter lock.
// Shared by the two binding files only, so that they cannot come to stop differently.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "main_RUN.h"

namespace motifloom::binding {

namespace py = pybind11;

using StopClock = std::chrono::steady_clock;

// Often enough for Ctrl-C to feel immediate, rarely enough that taking the lock back costs nothing.
inline constexpr auto kSignalInterval = std::chrono::milliseconds(50);

// Makes `ctx` stop after `timeout` seconds, if given, and poll for signals every
// kSignalInterval; a raising handler's exception passes out of the run as error_already_set.
inline void stopAsAsked(RunContext& ctx, std::optional<double> timeout) {
    const StopClock::time_point start = StopClock::now();
    // Huge timeouts are clamped so that converting them to clock ticks cannot overflow.
    const StopClock::duration limit = timeout ? std::chrono::duration_cast<StopClock::duration>(
                                                    std::chrono::duration<double>(std::min(*timeout, 1e9)))
                                              : StopClock::duration::max();
    ctx.stopRequested = [start, limit, nextSignalCheck = start + kSignalInterval]() mutable {
        const StopClock::time_point now = StopClock::now();
        if (now >= nextSignalCheck) {
            nextSignalCheck = now + kSignalInterval;
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        return now - start >= limit;
    };
}

// Runs `work` with the interpreter lock released. Call it only once every argument has been
// converted from Python objects.
template <typename Work>
auto withoutInterpreter(Work&& work) {
    py::gil_scoped_release release;
    return std::forward<Work>(work)();
}

}  // namespace motifloom::binding
