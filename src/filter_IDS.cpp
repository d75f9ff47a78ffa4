/*
 * Gives every substring that lies inside one segment a text id, so that equal texts share an id,
 * and stores the ids by start position, at offset_[x] + len - 1. build counts the substrings and
 * refuses when they are too many. Otherwise it numbers each distinct byte as a letter, then
 * extends each start byte by byte, taking a substring's id from its prefix's id and its next byte.
 * A dense (id, letter) table is used when it fits kMaxCells cells, and an open-addressing table
 * otherwise. bytesFor makes the same choices to predict the allocations before build makes them.
 */
#include "filter_IDS.h"

namespace motifloom {

// Runs the polled build against a default-constructed RunContext that no caller sees.
bool SubstringIds::build(const RNA& record) {
    RunContext unpolled;
    return build(record, unpolled);
}

std::uint64_t SubstringIds::bytesFor(const RNA& record) {
    const std::uint64_t n = record.seq.size();
    std::uint64_t total = 0;
    // Position x starts endOf[x] - x + 1 substrings, one for each length up to its segment's end.
    for (std::uint64_t x = 0; x < n; ++x) total += record.endOf[x] - x + 1;
    const std::uint64_t offsets = blockBytes(n * sizeof(std::uint64_t));
    // build has already sized offset_ when it refuses, and clear() keeps that capacity, so only
    // the offsets are predicted.
    if (total > kMaxSubstrings) return offsets;
    std::array<bool, 256> seen{};
    std::uint64_t letters = 0;
    for (char c : record.seq) {
        bool& s = seen[static_cast<unsigned char>(c)];
        letters += s ? 0 : 1;
        s = true;
    }
    const std::uint64_t ids = blockBytes(total * sizeof(std::uint32_t));
    // The same test build uses to choose between the dense table and the hash table.
    if ((total + letters) * letters <= kMaxCells)
        return offsets + ids + blockBytes((total + letters) * letters * sizeof(std::uint32_t));
    // Sized as in numberByHash: the smallest power of two, from 16, that is at least twice total;
    // total 100 gives 256.
    std::uint64_t slots = 16;
    while (slots < 2 * total) slots <<= 1;
    return offsets + ids + blockBytes(slots * sizeof(std::uint64_t)) +
           blockBytes(slots * sizeof(std::uint32_t));
}

bool SubstringIds::build(const RNA& record, RunContext& ctx) {
    const std::uint64_t n = record.seq.size();
    offset_.assign(n, 0);
    std::uint64_t total = 0;
    for (std::uint64_t x = 0; x < n; ++x) {
        offset_[x] = total;
        total += record.endOf[x] - x + 1;
    }
    if (total > kMaxSubstrings) {
        offset_.clear();
        return false;
    }
    ids_.resize(total);
    // A substring's id follows from its prefix's id and its last byte. Over the few letters
    // of most records, a table indexed by both is small; otherwise an open-addressing table
    // maps the pair to the id.
    std::array<std::uint32_t, 256> letter;
    letter.fill(kNone);
    std::uint32_t letters = 0;
    for (char c : record.seq) {
        std::uint32_t& l = letter[static_cast<unsigned char>(c)];
        if (l == kNone) l = letters++;
    }
    // Ids stay below letters + total, so each possible prefix id has a row of letters cells.
    if ((total + letters) * letters <= kMaxCells) {
        numberByTable(record, letter, letters, total, ctx);
    } else {
        numberByHash(record, letter, letters, total, ctx);
    }
    return true;
}

void SubstringIds::numberByTable(const RNA& record, const std::array<std::uint32_t, 256>& letter,
                                 std::uint32_t letters, std::uint64_t total, RunContext& ctx) {
    std::vector<std::uint32_t>& next = table_;
    next.assign(static_cast<std::size_t>((total + letters) * letters), 0);
    std::uint32_t fresh = letters;
    const std::uint64_t n = record.seq.size();
    // Example: for one segment "ABA", A is 0 and B is 1. ABA walks 0, 2, 3, BA walks 1, 4, and the
    // last A is 0, so size_ ends at 5.
    for (std::uint64_t x = 0; x < n; ++x) {
        ctx.tick(record.endOf[x] - x + 1);
        std::uint32_t id = letter[static_cast<unsigned char>(record.seq[x])];
        std::uint32_t* out = &ids_[offset_[x]];
        *out++ = id;
        for (std::uint64_t q = x + 1; q <= record.endOf[x]; ++q) {
            std::uint32_t& cell =
                next[std::size_t{id} * letters + letter[static_cast<unsigned char>(record.seq[q])]];
            if (cell == 0) cell = fresh++;  // 0 is a letter's id, never a longer text's
            id = cell;
            *out++ = id;
        }
    }
    size_ = fresh;
}

void SubstringIds::numberByHash(const RNA& record, const std::array<std::uint32_t, 256>& letter,
                                std::uint32_t letters, std::uint64_t total, RunContext& ctx) {
    std::size_t slots = 16;
    while (slots < 2 * total) slots <<= 1;
    std::vector<std::uint64_t>& keys = keys_;
    keys.assign(slots, 0);  // key + 1; 0 marks a free slot
    std::vector<std::uint32_t>& values = table_;
    values.assign(slots, 0);
    std::uint32_t fresh = letters;
    const std::uint64_t n = record.seq.size();
    for (std::uint64_t x = 0; x < n; ++x) {
        ctx.tick(record.endOf[x] - x + 1);
        std::uint32_t id = letter[static_cast<unsigned char>(record.seq[x])];
        ids_[offset_[x]] = id;
        for (std::uint64_t q = x + 1; q <= record.endOf[x]; ++q) {
            // The byte fills the low 8 bits, so distinct (id, byte) pairs give distinct keys.
            const std::uint64_t key =
                (std::uint64_t{id} << 8 | static_cast<unsigned char>(record.seq[q])) + 1;
            // Because slots is at least twice total, the table is never more than half full and
            // every probe stops.
            std::size_t slot = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 20) & (slots - 1);
            while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (slots - 1);
            // A pair met for the first time takes the next fresh id.
            if (keys[slot] == 0) {
                keys[slot] = key;
                values[slot] = fresh++;
            }
            id = values[slot];
            ids_[offset_[x] + q - x] = id;
        }
    }
    size_ = fresh;
}

}  // namespace motifloom
