#include "main_DRIVER.h"

#include <utility>

namespace motifloom {

std::vector<std::string> outputPathVec(const RNA& record, const std::vector<ONE_PATH>& paths) {
    if (paths.empty()) {
        // The bound is unsigned 64-bit: a narrower type would print nonsense past 2 GiB of input.
        return {"  --- No pathway found ---  . Assembly Index = " + std::to_string(upperBound(record))};
    }
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const ONE_PATH& path = paths[k];
        std::string line = "Pathway " + std::to_string(k + 1) +
                           " --- Assembly Index = " + std::to_string(path.assemblyIndex) + " --- ";
        for (std::size_t i = 0; i < path.dupCounts.size(); ++i) {
            line += std::to_string(path.dupCounts[i]);
            line += " * ";
            line += path.dupStrs[i];
            line += " --- ";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> motifloom(std::vector<std::string>& strings) {
    RunContext ctx;
    return motifloom(strings, ctx);
}

std::vector<std::string> motifloom(std::vector<std::string>& strings, RunContext& ctx) {
    const RNA record(strings);
    const SearchResult found = depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, ctx);
    return outputPathVec(record, found.paths);
}

}  // namespace motifloom
