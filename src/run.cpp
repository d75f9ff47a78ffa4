#include "run.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace motifloom {

void RunContext::poll() {
    work_ = 0;
    const std::function<bool()>& asked = owed_ > 0 ? interruptRequested : stopRequested;
    if (!asked || !asked()) return;
    stopped = StopReason::asked;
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
