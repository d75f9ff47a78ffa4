#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "index_PARSE.h"
#include "run.h"

namespace motifloom {

// The fewest phrases of a parse of `layout` into single bytes and copies, where a copy repeats
// an earlier text that ends before it starts and lies inside one target, and no phrase crosses a
// target boundary. Taking the longest copy at each step is optimal under these rules (a suffix of
// a copy is a copy), so this is exact. Sources are each copy's first occurrence. Near-linear;
// polls `ctx` and lets RunStopped through.
PARSE copyParse(const LAYOUT& layout, RunContext& ctx);

// For each position of the layout, the length of the longest text starting there, inside its
// target, that also occurs wholly before it inside one target. Polls `ctx`.
std::vector<std::uint64_t> earlierCopyLengths(const LAYOUT& layout, RunContext& ctx);

// How a copy bound reads the layout: its targets from the first or from the last, each forwards
// or backwards. A pathway read backwards, or with its targets in another order, is a pathway of
// the text so read, so each reading's copy parse bounds the joins.
struct READING {
    bool backwards = false;
    bool lastFirst = false;
};

// Every reading of a layout of `targets` laid targets that can differ: the text as laid first.
std::vector<READING> readingsOf(std::size_t targets);

// A proven lower bound on the joins of any pathway for `layout`, into `bound` (which it only
// raises): the fewest phrases of a copy parse of the layout as `reading` reads it, less the
// targets. A pathway's tree, cut at each reused node, is a copy parse (a node's first occurrence
// is built and nodes never cross, so it is earlier and does not overlap) with phrases - targets
// joins. `bound` holds at every step: cut where the reading has got to, the copy parse of what
// was read is the fewest phrases of that part, and a pathway's parse cut there is a copy parse of
// it with no more phrases, so a stop (RunStopped, passed on) or a memory budget too small for the
// automaton (the stop says memory) leaves a bound on the whole. The automaton takes about 55
// bytes a character, held against `ctx`'s budget.
void copyBoundInto(const LAYOUT& layout, READING reading, RunContext& ctx, std::uint64_t& bound);

// The best copy bound of every reading. Polls `ctx` and lets RunStopped through.
std::uint64_t copyLowerBound(const LAYOUT& layout, RunContext& ctx);

// Disjoint spans of boundaries (from, to] inside each of which every parse cuts: a text that
// occurs nowhere before lies inside no reuse. Each phrase of the copy parse with the next byte is
// such a text, and the span is its shortest end that still takes that byte. A solver's bound
// starts from them as cores. Polls `ctx`.
std::vector<std::pair<std::uint64_t, std::uint64_t>> uncopiedSpans(const LAYOUT& layout, RunContext& ctx);

}  // namespace motifloom
