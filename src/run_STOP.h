#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "run.h"

namespace motifloom {

using StopClock = std::chrono::steady_clock;

// Often enough for Ctrl-C to feel immediate, rarely enough that taking the interpreter lock back
// to look for it costs nothing.
inline constexpr auto kSignalInterval = std::chrono::milliseconds(50);

// Makes `ctx` stop after `timeout` seconds, if given (its deadline), or once `pollSignals`, called
// every kSignalInterval on one clock, answers true (a signal asked the run to stop: its
// interruptRequested then answers true too); what it throws (a second signal, say) passes out of
// the run. The flag returned turns true when a signal stopped the run, so that its answer can say so.
std::shared_ptr<const std::atomic<bool>> stopAsAsked(RunContext& ctx, std::optional<double> timeout,
                                                     std::function<bool()> pollSignals);

}  // namespace motifloom
