/*
 * Stop points of a run: each records why in `stopped`, then throws RunStopped.
 */
#include "main_RUN.h"

namespace motifloom {

void RunContext::poll() {
    work_ = 0;
    // An unset stopRequested never stops the run.
    if (!stopRequested || !stopRequested()) return;
    stopped = StopReason::asked;
    throw RunStopped{};
}

void RunContext::stopForMemory() {
    stopped = StopReason::memory;
    throw RunStopped{};
}

}  // namespace motifloom
