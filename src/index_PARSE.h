#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "run_PLAN.h"

namespace motifloom {

// The targets that need joins (two bytes or more), in the caller's order, laid side by side.
struct LAYOUT {
    std::string text;
    std::vector<std::uint64_t> target;  // the caller's index of each laid target
    std::vector<std::uint64_t> offset;  // where each laid target starts; one more entry at the end

    LAYOUT() = default;
    explicit LAYOUT(const std::vector<std::string>& targets);
};

inline constexpr std::uint64_t kNoSource = UINT64_MAX;

// text[start, end): a single byte, or a reuse of the equal text[source, source + end - start),
// which lies wholly before it and is a node of the pathway's tree.
struct PHRASE {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t source = kNoSource;
};

// Phrases in text order covering the whole layout, none across a target boundary. A pathway's
// tree has its phrases as leaves, so it takes phrases - targets joins.
using PARSE = std::vector<PHRASE>;

// Every laid target byte by byte: the pathway without reuse.
PARSE byteParse(const LAYOUT& layout);

std::uint64_t parseJoins(const LAYOUT& layout, const PARSE& parse);

// The joins of the tree whose nodes are the targets, the phrases and the sources. Throws
// std::logic_error when the parse cannot be such a tree (sources crossing, gaps, a bad source).
// With `ctx`, polls it and holds what it builds against its budget (24 bytes a source and 32 a
// join), letting RunStopped through.
PLAN planOfParse(const LAYOUT& layout, const PARSE& parse);
PLAN planOfParse(const LAYOUT& layout, const PARSE& parse, RunContext& ctx);

// Each reused text with the number of phrases that reuse it, in order of first use.
// With `ctx`, polls it and holds what it builds against its budget, letting RunStopped through.
std::vector<std::pair<std::string, std::uint64_t>> reusedOfParse(const LAYOUT& layout, const PARSE& parse);
std::vector<std::pair<std::string, std::uint64_t>> reusedOfParse(const LAYOUT& layout, const PARSE& parse,
                                                                 RunContext& ctx);

}  // namespace motifloom
