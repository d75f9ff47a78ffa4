#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RNA.h"
#include "filter_ORDER.h"
#include "run.h"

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
    // Polled in proportion to the work, when set: on long records one scheme may take seconds.
    RunContext* ctx = nullptr;
    // What the saved schemes take, estimated: the walk's one list that grows without end.
    std::uint64_t savedBytes = 0;

    explicit SCHEME(const RNA& record, const SeedSource& seeds = {});
    SCHEME(const RNA& record, std::uint32_t seed);

    // Each step returns the kind of the cut it made, or CutKind::none when the walk is over.
    CutKind initSche();
    CutKind nextSche_further();
    CutKind nextSche_skip();
    bool findDup(CutKind kind);
    CutKind cutSeq(std::uint64_t p);
    void restore(std::uint64_t p);
    std::uint64_t nextValid(std::uint64_t i) const;
    bool findDup_partial(const std::string& piece, std::uint64_t a, std::uint64_t b);
    void saveScheUniq(std::uint64_t a, std::uint64_t b);

private:
    void spend(std::uint64_t work) const {
        if (ctx != nullptr) ctx->tick(work);
    }
    CutKind pushCut(std::uint64_t j);
    CutKind backtrack();
};

}  // namespace motifloom
