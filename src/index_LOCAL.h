#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index_PARSE.h"
#include "index_TEXTS.h"

namespace motifloom {

// The anytime pathway search: local search over the set of texts a pathway reuses. For a fixed
// set, the fewest joins that build the targets from it is a shortest path: each target, and each
// text of the set, is parsed into bytes and shorter texts of the set, and costs its phrases less
// one. Moves add a text, drop one or trade one for a neighbour, and are kept by annealing.
class PATHWAY_SEARCH {
public:
    // Candidates are `texts` (each with every occurrence), which must outlive it; `seed` fixes the
    // moves.
    PATHWAY_SEARCH(const LAYOUT& layout, const std::vector<REPEATED_TEXT>& texts, std::uint64_t seed);

    // Takes the texts `parse` reuses as the current set, and as the best when they do better.
    void startFrom(const PARSE& parse);
    // Makes `moves` moves; true when the best improved.
    bool improve(std::uint64_t moves);

    // Once it has cooled a first time, its lack of progress says something.
    bool cooled() const;
    std::uint64_t bestJoins() const { return bestCost_; }
    // The best set as a parse of the layout: each text built where it first occurs, reused after.
    PARSE bestParse() const;

private:
    std::uint64_t cost() const;
    void add(std::uint32_t g);
    void drop(std::uint32_t g);
    std::uint32_t randomCandidate();
    bool tryMove();

    const LAYOUT& layout_;
    const std::vector<REPEATED_TEXT>& texts_;
    std::unordered_map<std::string_view, std::uint32_t> byText_;
    std::vector<std::vector<std::uint32_t>> startsAt_;  // candidates with an occurrence there
    std::vector<std::vector<std::uint32_t>> endsAt_;    // chosen texts with an occurrence ending there
    std::vector<std::uint32_t> chosen_;                 // the set, in no order
    std::vector<std::uint32_t> slot_;                   // per candidate: its place in chosen_, or none
    std::vector<std::uint32_t> best_;
    std::uint64_t cost_ = 0;
    std::uint64_t bestCost_ = UINT64_MAX;
    std::uint64_t moves_ = 0;
    std::uint64_t cycle_;
    std::mt19937_64 random_;
    mutable std::vector<std::uint64_t> dist_;
};

}  // namespace motifloom
