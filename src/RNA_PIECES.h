#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RNA.h"
#include "RNA_UNIT.h"

namespace motifloom {

// The segments left once `unit` is reused in `rna`, as views into its text, sorted. `cuts` is
// scratch space. Rejects a unit that does not fit the record instead of reading out of bounds.
void piecesAfter(const FILTERED_UNIT& unit, const RNA& rna, std::vector<std::uint64_t>& cuts, Pieces& out);

// A state's identity, its text and segment starts, as one string.
void stateKey(const Pieces& segments, std::string& key);

}  // namespace motifloom
