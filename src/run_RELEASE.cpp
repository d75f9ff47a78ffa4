/*
 * Frees finished runs' leftovers on detached threads while counting pending bytes under one mutex,
 * so that waitIdle can hold the next run until the count is back to zero. releaseInBackground
 * installs take as a context's releaseLater, and fork handlers keep the lock consistent and clear
 * the count in a child.
 */
#include "run_RELEASE.h"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include <thread>
#include <utility>

#include "run_STOP.h"

namespace motifloom {

Releaser& Releaser::shared() {
    static Releaser* const releaser = new Releaser;
    return *releaser;
}

Releaser::Releaser() {
#if defined(__unix__) || defined(__APPLE__)
    // A forked child (a batch's worker) has none of the threads, so nothing it could wait for is
    // ever freed there: it starts with nothing pending, and a consistent lock.
    pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                   [] {
                       shared().pending_ = 0;
                       shared().mutex_.unlock();
                   });
#endif
}

void Releaser::take(std::shared_ptr<void> leftovers, std::uint64_t bytes) noexcept {
    // Small leftovers are freed in place as the parameter is destroyed on return, and are never
    // counted.
    if (bytes < kWorthAThread) return;
    std::uint64_t counted = 0;
    try {
        add(bytes);
        counted = bytes;
        std::thread([this, leftovers = std::move(leftovers), bytes]() mutable {
            leftovers.reset();
            RunContext::returnFreed();
            // Adding 0 - bytes subtracts modulo 2^64.
            add(0 - bytes);
        }).detach();
    } catch (...) {
        // counted stays 0 if add itself threw, so this undoes only an add whose thread could not
        // start.
        add(0 - counted);
    }
}

void Releaser::waitIdle(RunContext& ctx) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (pending_ != 0) {
        // Waits in slices of kSignalInterval / 5 and drops the lock while polling, since
        // stopRequested may take a while or throw.
        if (idle_.wait_for(lock, kSignalInterval / 5, [this] { return pending_ == 0; })) break;
        lock.unlock();
        const bool stop = ctx.stopRequested && ctx.stopRequested();
        lock.lock();
        if (stop) break;
    }
}

void Releaser::add(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_ += bytes;
    if (pending_ == 0) idle_.notify_all();
}

void releaseInBackground(RunContext& ctx) {
    ctx.releaseLater = [](std::shared_ptr<void> leftovers, std::uint64_t bytes) {
        Releaser::shared().take(std::move(leftovers), bytes);
    };
}

}  // namespace motifloom
