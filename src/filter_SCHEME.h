#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RNA.h"
#include "filter_ORDER.h"

namespace motifloom {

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
    // Steps taken so far, about one per position or saved scheme looked at: on long records a
    // single scheme may take many, and whoever drives the walk polls in proportion.
    mutable std::uint64_t work = 0;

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
