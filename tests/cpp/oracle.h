#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace motifloom::testing {

// The exact assembly index by brute force: the fewest distinct pieces (each a join of two
// pieces or single bytes) among which every target of two or more bytes appears. Slow;
// meant for inputs of about a dozen bytes.
std::uint64_t exactAssemblyIndex(const std::vector<std::string>& targets);

}  // namespace motifloom::testing
