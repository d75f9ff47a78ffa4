#include "run_STOP.h"

#include <algorithm>
#include <utility>

namespace motifloom {

std::shared_ptr<const std::atomic<bool>> stopAsAsked(RunContext& ctx, std::optional<double> timeout,
                                                     std::function<bool()> pollSignals) {
    const StopClock::time_point start = StopClock::now();
    // Huge timeouts are clamped so that converting them to clock ticks cannot overflow.
    const StopClock::duration limit = timeout ? std::chrono::duration_cast<StopClock::duration>(
                                                    std::chrono::duration<double>(std::min(*timeout, 1e9)))
                                              : StopClock::duration::max();
    auto signalled = std::make_shared<std::atomic<bool>>(false);
    ctx.stopRequested = [start, limit, nextSignalCheck = start + kSignalInterval,
                         pollSignals = std::move(pollSignals), signalled]() mutable {
        const StopClock::time_point now = StopClock::now();
        // Polled on after a signal too: the last steps of an answer may take a while, and a
        // second signal must still be able to end them.
        if (now >= nextSignalCheck) {
            nextSignalCheck = now + kSignalInterval;
            if (pollSignals && pollSignals()) signalled->store(true);
        }
        return signalled->load() || now - start >= limit;
    };
    return signalled;
}

}  // namespace motifloom
