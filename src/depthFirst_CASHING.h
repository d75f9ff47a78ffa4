#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "RNA.h"
#include "filter.h"

namespace motifloom {

// The duplicate lists stored for every segmentation of one joined text.
struct CASHING_UNIT {
    std::vector<std::vector<std::uint64_t>> startsLists;
    std::vector<std::vector<FILTERED_UNIT>> dupLists;
};

// Filter results by state, bounded by the number of distinct joined texts. Once full it
// evicts short texts first and refuses short newcomers, since those are cheap to filter again.
class CASHING {
public:
    std::unordered_map<std::string, CASHING_UNIT> table;
    bool missed = true;
    bool shortGone = false;
    bool wasFull = false;
    std::uint64_t capacity;
    std::uint64_t batch;
    std::uint64_t shortLen;
    std::uint64_t bytes = 0;  // what the table holds, estimated

    CASHING(std::uint64_t capacity, std::uint64_t batch, std::uint64_t shortLen);

    std::vector<FILTERED_UNIT> find(const RNA& rna);
    // Like find, without the copy: null on a miss. Valid until the next add.
    const std::vector<FILTERED_UNIT>* lookup(const RNA& rna);
    void add(const RNA& rna, const std::vector<FILTERED_UNIT>& dups);
    // Evicts, short texts first, until the table holds at most `limit` bytes.
    void shrinkTo(std::uint64_t limit);

private:
    using Table = std::unordered_map<std::string, CASHING_UNIT>;
    static std::uint64_t entryBytes(const Table::value_type& entry);
    Table::iterator erase(Table::iterator it);
    bool isShort(const std::string& key) const { return key.size() <= shortLen; }
    // Returns false when the new text must not be stored.
    bool makeRoom(const std::string& newKey);
};

}  // namespace motifloom
