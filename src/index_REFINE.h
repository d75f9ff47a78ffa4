#pragma once

#include <cstdint>
#include <random>

#include "index_PARSE.h"
#include "index_REUSES.h"
#include "index_SUFFIX.h"
#include "run.h"

namespace motifloom {

// The kinds of move: a span of adjacent phrases, the longest repeat at a place, a text dropped, a
// text shifted by a byte (the old one dropped) or stretched by one (the old one kept).
enum class MoveKind : std::uint8_t { span, repeat, drop, shift, stretch };

// A seam for the fuzz target and tests: sees the set before each move of every search in the
// process and once the move is kept or taken back. Unset everywhere else, where it costs a load
// a call of improve() and a test of it a move.
class MoveWatch {
public:
    virtual ~MoveWatch() = default;
    virtual void before(const REUSES& set) = 0;
    virtual void after(const REUSES& set, MoveKind kind, bool kept) = 0;
};
// Not to be changed while a search runs; null turns it off.
void watchMoves(MoveWatch* watch);

// The pathway search at any length: moves over the set of reused texts, each kept when the set
// then takes no more joins. Its candidates come from the suffix array, not from a solver's model:
// a few adjacent phrases of the targets' parse that repeat, the longest repeat at a place, a
// text of the set shifted or stretched by a byte; a move re-parses only around what it touches.
class REFINE {
public:
    // `layout` and `suffix` must outlive it; `seed` fixes the moves.
    REFINE(const LAYOUT& layout, const SUFFIX& suffix, std::uint64_t seed);

    // Takes the texts `parse` reuses as the set, each parsed minimally; the best so far when
    // that does better.
    void startFrom(const PARSE& parse);
    // Makes `moves` moves, fewer if its work reaches `workCap` first; true when the joins fell.
    bool improve(std::uint64_t moves, std::uint64_t workCap = UINT64_MAX);
    // Its work so far (see REUSES::work): the same for the same seed and moves on any machine.
    std::uint64_t work() const { return reuses_.work(); }

    std::uint64_t joins() const { return reuses_.joins(); }
    std::uint64_t moves() const { return moves_; }
    // Once it has made a few dozen moves a byte, its lack of progress says something.
    bool settled() const;
    // The set as a pathway: each text built where it first serves, reused after.
    PARSE parse() const { return reuses_.parse(); }
    // What it holds beyond the text and the suffix array, for a run's budget.
    std::uint64_t bytes() const { return reuses_.bytes(); }

private:
    friend struct RefineProbe;  // tests make each kind of move on its own

    bool addSpan();
    bool addRepeat();
    bool dropOne();
    bool shiftOne();
    std::uint64_t randomPlace();

    const LAYOUT& layout_;
    const SUFFIX& suffix_;
    REUSES reuses_;
    std::mt19937_64 random_;
    std::uint64_t moves_ = 0;
    MoveKind made_ = MoveKind::span;  // the last move's kind
};

// The search alone, for inputs whose solver's model does not fit: from `start` until `ctx` stops
// it, or its budget of work is spent, telling `ctx.improved` of each better pathway with the bound
// `lower`. Returns the best pathway; adds its moves to `moves`. Where its structures would pass the
// run's memory budget it does not start, or stops, with `ctx.stopped` set to memory. Lets an
// exception from the stop poll through.
PARSE refineUntilStopped(const LAYOUT& layout, const PARSE& start, std::uint64_t lower, RunContext& ctx,
                         std::uint64_t& moves);

}  // namespace motifloom
