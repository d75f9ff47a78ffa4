#include "filter_ORDER.h"

#include <utility>

namespace motifloom {

namespace {

std::uint64_t mix64(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint32_t drawSeed(const SeedSource& seeds, const RNA& record) {
    if (!seeds.runSeed) {
        std::random_device device("default");
        return device();
    }
    // A fixed hash (not std::hash) so that a seeded run gives the same lines on every platform.
    std::uint64_t h = mix64(*seeds.runSeed);
    std::uint64_t fnv = 0xcbf29ce484222325ULL;
    for (unsigned char c : record.seq) fnv = (fnv ^ c) * 0x100000001b3ULL;
    h = mix64(h ^ fnv);
    for (std::uint64_t s : record.starts) h = mix64(h ^ s);
    h = mix64(h ^ record.seq.size());
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

LazyMt19937::LazyMt19937(std::uint32_t seed) : seed_(seed) { words_[0] = seed; }

std::uint32_t LazyMt19937::operator()() {
    if (drawn_ >= kLazyDraws) {
        if (!full_) {
            full_.emplace(seed_);
            full_->discard(static_cast<unsigned long long>(drawn_));
        }
        ++drawn_;
        return static_cast<std::uint32_t>((*full_)());
    }
    const int i = drawn_++;
    // The standard seeding, only as far as this draw needs.
    for (; ready_ <= i + kShift; ++ready_) {
        const std::uint32_t prev = words_[ready_ - 1];
        words_[ready_] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(ready_);
    }
    // The first pass of the twist reads words i, i + 1 and i + 397, none of them twisted yet.
    const std::uint32_t y = (words_[i] & 0x80000000U) | (words_[i + 1] & 0x7fffffffU);
    std::uint32_t z = words_[i + kShift] ^ (y >> 1) ^ ((y & 1U) != 0 ? 0x9908b0dfU : 0U);
    z ^= z >> 11;
    z ^= (z << 7) & 0x9d2c5680U;
    z ^= (z << 15) & 0xefc60000U;
    z ^= z >> 18;
    return z;
}

std::vector<std::uint64_t> shuffledCandidates(const RNA& record, std::uint32_t seed) {
    std::vector<std::uint64_t> cands;
    shuffleCandidates(record, seed, cands);
    return cands;
}

void shuffleCandidates(const RNA& record, std::uint32_t seed, std::vector<std::uint64_t>& cands) {
    cands.clear();
    for (std::uint64_t s : record.starts) {
        const std::uint64_t e = record.endOf.at(s);
        if (e - s < 2) continue;
        for (std::uint64_t p = s; p < e; ++p) cands.push_back(p);
    }
    LazyMt19937 gen(seed);
    for (std::uint64_t i = cands.size(); i > 1; --i) std::swap(cands[i - 1], cands[uniformBelow(gen, i)]);
}

}  // namespace motifloom
