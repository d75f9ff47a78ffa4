#pragma once

#include <cstdint>

namespace motifloom {

// What a literal of the model takes: the clauses as built, and each solver's copy with its
// watches and what it learns (80 to 160 bytes a literal after 10 s, measured on genes and random
// DNA).
inline constexpr std::uint64_t kBytesPerLiteral = 128;

// What the solver is given, decided from sizes alone before anything is built.
enum class SAT_SHAPE {
    full,       // the model with its count over all cuts
    windowed,   // without it: the descent counts each window of the text instead
    tooLarge,   // past the cap on literals: not tried
    overMemory  // past the run's memory budget: not built, and the run stops for memory
};

struct SAT_SIZES {
    std::uint64_t literals = 0;       // the model's estimate, without the count over all cuts
    std::uint64_t countLiterals = 0;  // the count over all cuts
    std::uint64_t maxLiterals = 0;
    std::uint64_t held = 0;  // bytes the run holds already
    std::uint64_t memoryBudget = 0;
    bool anytime = false;  // the run has a deadline
};

// The count over all cuts is most of a long input's model. Where it does not fit, a run with a
// deadline still gets the solver without it.
SAT_SHAPE satShape(const SAT_SIZES& sizes);

// Literals the built model may still grow by, under both caps: for crossings given up front,
// and, windowed, for the windows' counts.
struct SAT_ROOM {
    std::uint64_t crossings = 0;
    std::uint64_t windows = 0;
};
SAT_ROOM satRoom(std::uint64_t built, std::uint64_t held, std::uint64_t memoryBudget,
                 std::uint64_t maxLiterals, bool windowed);

}  // namespace motifloom
