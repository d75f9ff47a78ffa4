#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace motifloom::fuzzing {

// One fuzz case: the targets of a request and the seed of its run.
struct FuzzCase {
    std::vector<std::string> targets;
    std::uint64_t seed = 0;
};

// Small enough that an exhaustive search of any case ends in well under a second.
inline constexpr std::size_t kMaxTargets = 4;
inline constexpr std::size_t kMaxTargetBytes = 12;
inline constexpr std::size_t kMaxTotalBytes = 16;
// Cases whose segments hold at most this many bytes are also checked against the exact solver.
inline constexpr std::size_t kOracleBytes = 10;

// Every byte string is a case: two bytes of seed, then for each target a length byte and up to
// that many bytes of any value. Lengths are capped so that the whole case stays small.
FuzzCase decodeCase(const std::uint8_t* data, std::size_t size);

// What is wrong with the report `lines` for `targets`, or an empty string. A line is fine when
// some reading of it (a reused text may itself hold the separators) has the report's exact form,
// the number `k` of line k, texts that occur in a target, and an index equal to the upper bound
// less the listed savings; and every line carries the same index, stored in `index`.
std::string reportProblem(const std::vector<std::string>& targets, const std::vector<std::string>& lines,
                          std::uint64_t& index);

// Runs the search, the driver and the index engine on `c` and checks the record, the pathways, the
// report and the engine's plan, and the index against the exact solver for small cases. Returns what is
// wrong, or an empty string.
std::string checkCase(const FuzzCase& c);

}  // namespace motifloom::fuzzing
