#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "run.h"

namespace motifloom {

using StopClock = std::chrono::steady_clock;

// Often enough for Ctrl-C to feel immediate, rarely enough that taking the interpreter lock back
// to look for it costs nothing.
inline constexpr auto kSignalInterval = std::chrono::milliseconds(50);

// Makes `ctx` stop after `timeout` seconds, if given, and call `pollSignals`, if given, every
// kSignalInterval on one clock; what it throws (an interrupted interpreter) passes out of the run.
void stopAsAsked(RunContext& ctx, std::optional<double> timeout, std::function<void()> pollSignals);

}  // namespace motifloom
