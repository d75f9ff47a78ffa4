#pragma once

// How both Python modules stop a search: at a deadline, or when a signal handler raises (Ctrl-C
// as KeyboardInterrupt), polled on one clock whether or not the caller holds the interpreter lock.
// Shared by the two binding files only, so that they cannot come to stop differently.

#include <pybind11/pybind11.h>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// Frees what runs are done with on threads of its own, so that a run returns by its deadline
// however much it built up; the next run waits until that memory is back, so that its own
// budget stays true of what the process holds.
class Releaser {
public:
    // Made once and never destroyed: a thread may still be freeing when the interpreter exits,
    // and the process's end takes the memory back anyway.
    static Releaser& shared() {
        static Releaser* const releaser = new Releaser;
        return *releaser;
    }

    Releaser() {
#if defined(__unix__) || defined(__APPLE__)
        // A forked child (a batch's worker) has none of the threads, so nothing it could wait
        // for is ever freed there: it starts with nothing pending, and a consistent lock.
        pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                       [] {
                           shared().pending_ = 0;
                           shared().mutex_.unlock();
                       });
#endif
    }
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

    // For RunContext::releaseLater. Frees in place what is freed in a moment, or when no thread
    // can be had.
    void take(std::shared_ptr<void> leftovers, std::uint64_t bytes) noexcept {
        if (bytes < kWorthAThread) return;
        std::uint64_t counted = 0;
        try {
            add(bytes);
            counted = bytes;
            std::thread([this, leftovers = std::move(leftovers), bytes]() mutable {
                leftovers.reset();
                RunContext::returnFreed();
                add(0 - bytes);
            }).detach();
        } catch (...) {
            add(0 - counted);
        }
    }

    // Waits, without the interpreter lock, until everything taken has been freed, or until `ctx`
    // is asked to stop: then the run starts and stops at its first poll.
    void waitIdle(RunContext& ctx) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (pending_ != 0) {
            if (idle_.wait_for(lock, kSignalInterval / 5, [this] { return pending_ == 0; })) break;
            lock.unlock();
            const bool stop = ctx.stopRequested && ctx.stopRequested();
            lock.lock();
            if (stop) break;
        }
    }

private:
    // Below this, freeing takes a few milliseconds at most.
    static constexpr std::uint64_t kWorthAThread = std::uint64_t{1} << 20;

    // Adds `bytes`, modulo 2^64, to what is pending.
    void add(std::uint64_t bytes) {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_ += bytes;
        if (pending_ == 0) idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::uint64_t pending_ = 0;  // bytes taken and not yet freed
};

// Lets a run of `ctx` hand what it is done with to the shared Releaser. Call the Releaser's
// waitIdle before the run starts.
inline void releaseInBackground(RunContext& ctx) {
    ctx.releaseLater = [](std::shared_ptr<void> leftovers, std::uint64_t bytes) {
        Releaser::shared().take(std::move(leftovers), bytes);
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
