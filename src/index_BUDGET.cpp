/*
 * Decides from sizes alone what the solver is given, and how far the built model may still grow.
 * Both checks hold literals under the literal cap and, at kBytesPerLiteral bytes each, under the
 * memory left in the budget.
 */
#include "index_BUDGET.h"

#include <algorithm>

namespace motifloom {

SAT_SHAPE satShape(const SAT_SIZES& s) {
    auto fits = [&](std::uint64_t lits) {
        return lits <= s.maxLiterals && s.held + lits * kBytesPerLiteral <= s.memoryBudget;
    };
    // Windowed only when the full model fails a cap, the run has a deadline, and the model without
    // the count over all cuts still fits.
    const bool windowed = !fits(s.literals + s.countLiterals) && s.anytime && fits(s.literals);
    const std::uint64_t literals = windowed ? s.literals : s.literals + s.countLiterals;
    if (literals > s.maxLiterals) return SAT_SHAPE::tooLarge;
    if (s.held + literals * kBytesPerLiteral > s.memoryBudget) return SAT_SHAPE::overMemory;
    return windowed ? SAT_SHAPE::windowed : SAT_SHAPE::full;
}

SAT_ROOM satRoom(std::uint64_t built, std::uint64_t held, std::uint64_t memoryBudget,
                 std::uint64_t maxLiterals, bool windowed) {
    // The guard keeps the subtraction from wrapping once held bytes pass the budget, leaving no
    // room.
    const std::uint64_t free = held < memoryBudget ? (memoryBudget - held) / kBytesPerLiteral : 0;
    std::uint64_t room = std::min(free, maxLiterals > built ? maxLiterals - built : 0);
    SAT_ROOM out;
    // Windowed, half goes to the windows' counts.
    if (windowed) {
        out.windows = room / 2;
        room -= out.windows;
    }
    // Crossings take at most a quarter of the cap, and only what is left after the windows' half.
    out.crossings = std::min(maxLiterals / 4, room);
    return out;
}

}  // namespace motifloom
