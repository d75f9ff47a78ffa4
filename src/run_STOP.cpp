#include "run_STOP.h"

#include <algorithm>
#include <utility>

namespace motifloom {

namespace {

// The signal poll both of a run's stop questions share, so that it runs once per interval.
struct Signals {
    std::function<bool()> poll;
    StopClock::time_point nextCheck;
    std::shared_ptr<std::atomic<bool>> signalled = std::make_shared<std::atomic<bool>>(false);

    bool seen() {
        const StopClock::time_point now = StopClock::now();
        // Polled on after a signal too: the last steps of an answer may take a while, and a
        // second signal must still be able to end them.
        if (now >= nextCheck) {
            nextCheck = now + kSignalInterval;
            if (poll && poll()) signalled->store(true);
        }
        return signalled->load();
    }
};

}  // namespace

std::shared_ptr<const std::atomic<bool>> stopAsAsked(RunContext& ctx, std::optional<double> timeout,
                                                     std::function<bool()> pollSignals) {
    const StopClock::time_point start = StopClock::now();
    // Huge timeouts are clamped so that converting them to clock ticks cannot overflow.
    const StopClock::duration limit = timeout ? std::chrono::duration_cast<StopClock::duration>(
                                                    std::chrono::duration<double>(std::min(*timeout, 1e9)))
                                              : StopClock::duration::max();
    auto signals = std::make_shared<Signals>(Signals{std::move(pollSignals), start + kSignalInterval});
    ctx.stopRequested = [start, limit, signals] {
        return signals->seen() || StopClock::now() - start >= limit;
    };
    ctx.interruptRequested = [signals] { return signals->seen(); };
    ctx.deadline.reset();
    if (timeout) ctx.deadline = start + limit;
    return signals->signalled;
}

}  // namespace motifloom
