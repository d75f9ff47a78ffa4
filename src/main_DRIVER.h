#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RNA.h"
#include "depthFirst.h"
#include "main_RUN.h"

namespace motifloom {

// Cache limits of every request: distinct joined texts held, entries evicted per pass once
// the cache has been full, and the length up to which a joined text counts as short.
inline constexpr std::uint64_t kCacheCapacity = 10000000;
inline constexpr std::uint64_t kCacheBatch = 10000;
inline constexpr std::uint64_t kCacheShortLen = 15;

// The report: one line per pathway, or one line with the upper bound when there is none.
std::vector<std::string> outputPathVec(const RNA& record, const std::vector<ONE_PATH>& paths);

// One request, from the caller's strings to the report's lines. Sorts `strings` in place.
std::vector<std::string> motifloom(std::vector<std::string>& strings);
std::vector<std::string> motifloom(std::vector<std::string>& strings, RunContext& ctx);

}  // namespace motifloom
