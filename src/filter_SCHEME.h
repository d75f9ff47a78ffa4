#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RNA.h"

namespace motifloom {

// Where each scheme's shuffle seed comes from. By default every scheme draws fresh entropy.
// With a run seed, the seed follows from the run seed and the record alone, so a reproducible
// run cannot depend on which states happened to be filtered first.
struct SeedSource {
    std::optional<std::uint64_t> runSeed;

    std::uint32_t draw(const RNA& record) const;
};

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

bool find_x_in_V(std::uint64_t x, const std::vector<std::uint64_t>& v);

// Depth-first walk over the cut schemes of one record. Fields are public so that the filter,
// and tests that fix the candidate order, can read and set them directly.
class SCHEME {
public:
    std::string seq;
    std::vector<std::uint64_t> startOf;
    std::vector<std::uint64_t> endOf;
    std::vector<std::uint64_t> cutIdx;
    std::vector<std::uint64_t> cutPos;
    std::vector<std::uint64_t> candCuts;
    std::uint64_t lastCand = 0;
    std::string piece1;
    std::string piece2;
    std::vector<std::vector<std::uint64_t>> savedCuts;
    std::vector<std::uint64_t> savedStart;
    std::vector<std::uint64_t> savedEnd;

    explicit SCHEME(const RNA& record, const SeedSource& seeds = {});
    SCHEME(const RNA& record, std::uint32_t seed);

    int initSche();
    int nextSche_further();
    int nextSche_skip();
    bool findDup(int kind);
    int cutSeq(std::uint64_t p);
    void restore(std::uint64_t p);
    std::uint64_t nextValid(std::uint64_t i) const;
    bool findDup_partial(const std::string& piece, std::uint64_t a, std::uint64_t b);
    void saveScheUniq(std::uint64_t a, std::uint64_t b);

private:
    int pushCut(std::uint64_t j);
    int backtrack();
};

}  // namespace motifloom
