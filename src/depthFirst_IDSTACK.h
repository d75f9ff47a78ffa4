#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace motifloom {

// The parsed level identifier of the search node being worked on ("3,0,12," is the 13th
// child of the 1st child of the 4th child of the root).
class IDSTACK {
public:
    std::vector<int> levels;
    std::uint64_t depth = 0;
    std::string idStr;

    // On a malformed index the standard conversion error passes through, with idStr and the
    // levels read so far already updated and depth unchanged.
    void renew(const std::string& id);
    // The ancestor at depth i + 1; stops at the end of the text when it holds fewer commas.
    // A negative i is rejected with std::out_of_range.
    std::string from_0toi(int i) const;
};

}  // namespace motifloom
