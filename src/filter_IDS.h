#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "RNA.h"
#include "run.h"

namespace motifloom {

// A text id for every substring that lies inside one segment: equal texts, equal ids.
class SubstringIds {
public:
    // False, and nothing built, when the substrings are too many to number. Polls `ctx` as it goes.
    bool build(const RNA& record, RunContext& ctx);
    bool build(const RNA& record);

    std::uint32_t of(std::uint64_t first, std::uint64_t len) const { return ids_[offset_[first] + len - 1]; }
    // One more than the largest id.
    std::uint32_t size() const { return size_; }
    // What build(record) will make the tables take, from the record alone, so that the bytes
    // can be held before they are allocated.
    static std::uint64_t bytesFor(const RNA& record);
    // What the tables take, by capacity: they are kept for the next record.
    std::uint64_t heapBytes() const {
        return motifloom::heapBytes(offset_) + motifloom::heapBytes(ids_) + motifloom::heapBytes(table_) +
               motifloom::heapBytes(keys_);
    }

private:
    static constexpr std::uint64_t kMaxSubstrings = 1U << 22;
    static constexpr std::uint64_t kMaxCells = 1U << 20;
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // Single letters are numbered 0 .. letters - 1, longer texts from there on.
    void numberByTable(const RNA& record, const std::array<std::uint32_t, 256>& letter, std::uint32_t letters,
                       std::uint64_t total, RunContext& ctx);
    void numberByHash(const RNA& record, const std::array<std::uint32_t, 256>& letter, std::uint32_t letters,
                      std::uint64_t total, RunContext& ctx);

    std::vector<std::uint64_t> offset_;
    std::vector<std::uint32_t> ids_;
    std::uint32_t size_ = 0;
    std::vector<std::uint32_t> table_;  // the next id by (id, letter), or the hash table's ids
    std::vector<std::uint64_t> keys_;
};

}  // namespace motifloom
