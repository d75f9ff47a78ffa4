#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "RNA.h"
#include "run.h"

namespace motifloom {

// The shuffle seed of a scheme of `record`: fresh entropy without a run seed, else a hash of the
// run seed and the record.
std::uint32_t drawSeed(const SeedSource& seeds, const RNA& record);

// The outputs of std::mt19937 seeded with `seed`, computed lazily. A shuffle of a few dozen
// candidates draws a few dozen values, and the first 227 of them need only the first 397 + k
// words of the seeded state, not the whole state and its twist.
class LazyMt19937 {
public:
    explicit LazyMt19937(std::uint32_t seed);
    std::uint32_t operator()();

private:
    static constexpr int kWords = 624;
    static constexpr int kShift = 397;
    static constexpr int kLazyDraws = kWords - kShift;

    std::uint32_t seed_;
    std::uint32_t words_[kWords];
    int ready_ = 1;  // seeded words computed so far
    int drawn_ = 0;
    std::optional<std::mt19937> full_;  // past the lazy draws
};

// Uniform in [0, bound) without the modulo bias of a plain remainder; `gen` gives 32-bit values.
template <typename Gen>
std::uint64_t uniformBelow(Gen& gen, std::uint64_t bound) {
    if (bound <= 0xffffffffULL) {
        const auto b = static_cast<std::uint32_t>(bound);
        const std::uint32_t threshold = static_cast<std::uint32_t>(-b) % b;
        for (;;) {
            const std::uint32_t r = gen();
            if (r >= threshold) return r % b;
        }
    }
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t r = (static_cast<std::uint64_t>(gen()) << 32) | gen();
        if (r >= threshold) return r % bound;
    }
}

// Every inner position of a segment of three or more bytes, in a uniformly random order.
std::vector<std::uint64_t> shuffledCandidates(const RNA& record, std::uint32_t seed);
// The same into `out`, reusing its storage.
void shuffleCandidates(const RNA& record, std::uint32_t seed, std::vector<std::uint64_t>& out);

}  // namespace motifloom
