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

// Uniform in [0, bound) without the modulo bias of a plain remainder.
std::uint64_t uniformBelow(std::mt19937& gen, std::uint64_t bound);

// Every inner position of a segment of three or more bytes, in a uniformly random order.
std::vector<std::uint64_t> shuffledCandidates(const RNA& record, std::uint32_t seed);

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
