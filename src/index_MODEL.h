#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index_COUNT.h"
#include "index_PARSE.h"
#include "index_TEXTS.h"
#include "run.h"

namespace motifloom {

// The exact index as a satisfiability problem: a boolean cut per boundary inside a target, a
// reuse variable per occurrence whose text occurs earlier without overlap (it must sit between
// cuts with no cut inside it, and some earlier occurrence must be a source), a source variable
// per occurrence that may be reused (cuts at both ends), and every boundary without a cut inside
// a reuse. Sources must not cross: that is said up front while the pairs are few, and otherwise
// of the pairs a model shows. The joins are the open cuts that hold, plus the forced ones.
struct SAT_MODEL {
    std::uint64_t n = 0;                // bytes of the layout
    std::uint64_t targets = 0;          // a parse takes its phrases less this many joins
    std::uint64_t forced = 0;           // cuts at boundaries inside no reusable text: every parse has them
    std::vector<char> boundary;         // per boundary: a target starts or ends there
    std::vector<int> cut;               // per boundary: its variable, 0 where it is a target's or forced
    std::vector<std::uint64_t> openAt;  // the boundary of each cut variable, ascending
    std::vector<REPEATED_TEXT> texts;
    // (start * (n + 1) + length) -> (text, occurrence), for every reuse variable
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> reuseAt;
    std::vector<std::uint64_t> longestAt;  // the longest reuse from each start, until encoded
    std::uint64_t estimate = 0;            // literals the encoding will take, crossings and counts aside
    CLAUSES clauses;

    std::vector<int> cutLiterals() const;
};

// A solver's value of a variable: > 0 true, < 0 false.
using VALUE_OF = std::function<int(int)>;

// Finds the repeated texts and numbers the cuts, with the estimate of what the encoding takes.
// False when past `maxLiterals`. Polls `ctx`.
bool shapeModel(const LAYOUT& layout, std::uint64_t maxLiterals, RunContext& ctx, SAT_MODEL& model);

// The clauses of reuses, sources and cuts. Polls `ctx`.
void encodeModel(SAT_MODEL& model, RunContext& ctx);

// Forbids crossing sources up front, in at most `budget` literals.
void forbidCrossingsUpFront(SAT_MODEL& model, std::uint64_t budget, RunContext& ctx);

// The parse a solver's values describe.
PARSE decodeParse(const SAT_MODEL& model, const VALUE_OF& value);

// Pairs of true sources that cross, and so cannot both be nodes of one tree. The pairs a model
// shows at once may not be all: the ones left show up in a later model.
std::vector<std::pair<int, int>> crossingSources(const SAT_MODEL& model, const VALUE_OF& value);

// The literals true in `parse`'s values, for a solver to try first.
std::vector<int> phasesOf(const SAT_MODEL& model, const PARSE& parse);

// Sets of cut literals of which each must hold, one per span of boundaries (from, to] (every
// parse cuts inside each); a span with a forced or target boundary inside gives none.
std::vector<std::vector<int>> coresOfSpans(const SAT_MODEL& model,
                                           const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans);

}  // namespace motifloom
