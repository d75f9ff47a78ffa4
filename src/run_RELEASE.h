#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "run.h"

namespace motifloom {

// Frees what runs are done with on threads of its own, so that a run returns by its deadline
// however much it built up; the next run waits until that memory is back, so that its own
// budget stays true of what the process holds.
class Releaser {
public:
    // Made once and never destroyed: a thread may still be freeing when the process exits, and
    // the process's end takes the memory back anyway.
    static Releaser& shared();

    Releaser();
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

    // For RunContext::releaseLater. Frees in place what is freed in a moment, or when no thread
    // can be had.
    void take(std::shared_ptr<void> leftovers, std::uint64_t bytes) noexcept;

    // Waits until everything taken has been freed, or until `ctx` is asked to stop: then the run
    // starts and stops at its first poll.
    void waitIdle(RunContext& ctx);

private:
    // Below this, freeing takes a few milliseconds at most.
    static constexpr std::uint64_t kWorthAThread = std::uint64_t{1} << 20;

    // Adds `bytes`, modulo 2^64, to what is pending.
    void add(std::uint64_t bytes);

    std::mutex mutex_;
    std::condition_variable idle_;
    std::uint64_t pending_ = 0;  // bytes taken and not yet freed
};

// Lets a run of `ctx` hand what it is done with to the shared Releaser. Call the Releaser's
// waitIdle before the run starts.
void releaseInBackground(RunContext& ctx);

}  // namespace motifloom
