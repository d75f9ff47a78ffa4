#include "run.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace motifloom {

void RunContext::poll() {
    spent_ += work_;
    work_ = 0;
    // While an answer is owed only a signal stops the run: not its deadline, nor its budget of work.
    if (owed_ == 0 && workBudget != 0 && spent_ >= workBudget) stopForEffort();
    const std::function<bool()>& asked = owed_ > 0 ? interruptRequested : stopRequested;
    if (!asked || !asked()) return;
    stopped = StopReason::asked;
    throw RunStopped{};
}

void RunContext::stopForEffort() {
    stopped = StopReason::effort;
    throw RunStopped{};
}

void RunContext::stopForMemory() {
    stopped = StopReason::memory;
    throw RunStopped{};
}

void RunContext::returnFreed() {
#if defined(__GLIBC__)
    // glibc keeps freed pages inside its heap; after a memo gives way they would stay resident
    // and the next growth would add to them.
    malloc_trim(0);
#endif
}

}  // namespace motifloom
