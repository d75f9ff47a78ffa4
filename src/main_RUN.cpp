#include "main_RUN.h"

namespace motifloom {

void RunContext::tick() {
    if ((++ticks_ & 0xfffU) != 0 || !stopRequested) return;
    if (stopRequested()) throw RunStopped{};
}

}  // namespace motifloom
