#pragma once

#include <cstdint>
#include <vector>

#include "index_PARSE.h"
#include "run.h"

namespace motifloom {

// The suffix array of a layout's text, its inverse, and the common prefix of each suffix with the
// one before it: every repeated text is an interval of it. Positions are 32 bits wide, which keeps
// it at 12 bytes a character.
struct SUFFIX {
    std::vector<std::uint32_t> sa;    // starts of the suffixes, in order
    std::vector<std::uint32_t> rank;  // rank[sa[i]] == i
    std::vector<std::uint32_t>
        lcp;  // lcp[i]: common prefix of the suffixes at sa[i - 1] and sa[i]; lcp[0] = 0

    // What it holds, for the run's budget.
    static std::uint64_t bytesFor(std::uint64_t n) { return 3 * blockBytes(4 * n); }
};

// Longest texts the suffix array takes: its positions are signed 32-bit.
inline constexpr std::uint64_t kSuffixMaxText = (std::uint64_t{1} << 31) - 1;

// Builds the suffix array of `layout.text`. Polls `ctx` between its steps and lets RunStopped
// through; throws std::length_error past kSuffixMaxText.
SUFFIX suffixOf(const LAYOUT& layout, RunContext& ctx);

// Every start of text[pos, pos + len) that lies inside one target, ascending, overlapping ones
// included; none at all when the suffix array holds more than `most` starts of it. `pos + len`
// must not pass the end of pos's target.
std::vector<std::uint32_t> occurrencesOf(const SUFFIX& suffix, const LAYOUT& layout, std::uint64_t pos,
                                         std::uint64_t len, std::uint64_t most = UINT64_MAX);

// The longest text starting at `pos` that starts somewhere else too, cut at the end of pos's target.
std::uint64_t longestRepeatAt(const SUFFIX& suffix, const LAYOUT& layout, std::uint64_t pos);

// Where the target holding `pos` ends.
std::uint64_t targetEnd(const LAYOUT& layout, std::uint64_t pos);

}  // namespace motifloom
