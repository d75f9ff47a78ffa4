#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "RNA.h"
#include "RNA_PIECES.h"
#include "run.h"

namespace motifloom {

// Marks the adjacent byte pairs seen since the last reset. Called for every node: a bit per pair
// keeps the table small enough to stay in cache, and a reset clears only the bits set.
class PairMarks {
public:
    void reset() {
        for (std::uint16_t pair : set_) bits_[pair >> 6] = 0;
        set_.clear();
    }
    // Marks the adjacent pairs of `text`; returns how many were new since the last reset.
    std::uint64_t markPairs(std::string_view text) {
        std::uint64_t fresh = 0;
        for (std::size_t q = 0; q + 1 < text.size(); ++q) {
            const auto pair = static_cast<std::uint16_t>(static_cast<unsigned char>(text[q]) << 8 |
                                                         static_cast<unsigned char>(text[q + 1]));
            std::uint64_t& word = bits_[pair >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
            if ((word & bit) != 0) continue;
            word |= bit;
            set_.push_back(pair);
            ++fresh;
        }
        return fresh;
    }

private:
    std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>((1U << 16) / 64, 0);
    std::vector<std::uint16_t> set_;
};

// The fewest joins that build a text of `length` bytes: each join at most doubles a length.
inline std::uint64_t fewestJoins(std::uint64_t length) {
    std::uint64_t joins = 0;
    while ((std::uint64_t{1} << joins) < length) ++joins;
    return joins;
}

// Lengths of shortest addition chains, found once each. The lengths of the distinct texts built on
// the way to a text of n bytes, with 1, form an addition chain for n, so a text of n bytes takes
// at least that many joins.
class ChainLengths {
public:
    std::uint64_t of(std::uint64_t n) {
        if (n > kLargest) return fewestJoins(n);
        if (known_.size() <= n) known_.resize(n + 1, kUnknown);
        if (known_[n] == kUnknown) known_[n] = shortest(n);
        return known_[n];
    }

private:
    // Star chains, where each element adds one before it to the last, are as short as any chain
    // for every n below 12509, so searching them alone is exact here.
    static constexpr std::uint64_t kLargest = 256;
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

    std::uint64_t shortest(std::uint64_t n) {
        for (std::uint64_t steps = fewestJoins(n);; ++steps) {
            chain_.assign(1, 1);
            if (reaches(n, steps)) return steps;
        }
    }

    bool reaches(std::uint64_t n, std::uint64_t steps) {
        const std::uint64_t last = chain_.back();
        if (last == n) return true;
        if (steps == 0 || (last << steps) < n) return false;
        for (std::size_t i = chain_.size(); i-- > 0;) {
            const std::uint64_t next = last + chain_[i];
            if (next > n) continue;
            chain_.push_back(next);
            if (reaches(n, steps - 1)) return true;
            chain_.pop_back();
        }
        return false;
    }

    std::vector<std::uint64_t> known_;
    std::vector<std::uint64_t> chain_;
};

// What the lower bound keeps between calls.
struct BoundScratch {
    PairMarks marks;
    ChainLengths chains;
};

// A cheap lower bound on the assembly index of what `rna` still has to build: every join
// creates one junction, so there are at least as many joins as distinct adjacent byte pairs
// inside segments; a segment of length L needs at least as many joins as the shortest addition
// chain for L; and every distinct segment is the result of a join of its own. Those joins add up
// where they cannot be shared: the joins whose results lie inside one segment T make its chain
// and its pairs, and each distinct segment not inside T, and each pair T lacks, takes one more.
// Segments are sorted, so equal ones are neighbours.
std::uint64_t lowerBound(const RNA& rna);
// The same, polling `ctx`; when asked to stop it returns the part of the bound found so far
// instead of throwing.
std::uint64_t lowerBound(const RNA& rna, RunContext& ctx);

// Over sorted segments; see lowerBound. Stops early, with a smaller bound, once the bound reaches
// `enough`. Polls `ctx`, which may throw RunStopped.
std::uint64_t lowerBoundOf(const Pieces& segments, BoundScratch& scratch, RunContext& ctx,
                           std::uint64_t enough = std::numeric_limits<std::uint64_t>::max());

}  // namespace motifloom
