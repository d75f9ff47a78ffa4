#include "run_STOP.h"

#include <algorithm>
#include <utility>

namespace motifloom {

void stopAsAsked(RunContext& ctx, std::optional<double> timeout, std::function<void()> pollSignals) {
    const StopClock::time_point start = StopClock::now();
    // Huge timeouts are clamped so that converting them to clock ticks cannot overflow.
    const StopClock::duration limit = timeout ? std::chrono::duration_cast<StopClock::duration>(
                                                    std::chrono::duration<double>(std::min(*timeout, 1e9)))
                                              : StopClock::duration::max();
    ctx.stopRequested = [start, limit, nextSignalCheck = start + kSignalInterval,
                         pollSignals = std::move(pollSignals)]() mutable {
        const StopClock::time_point now = StopClock::now();
        if (now >= nextSignalCheck) {
            nextSignalCheck = now + kSignalInterval;
            if (pollSignals) pollSignals();
        }
        return now - start >= limit;
    };
}

}  // namespace motifloom
