/*
 * Caches the filtered-unit list for each record state. Entries are keyed first by the sequence
 * text and then told apart by an exactly matching starts list. A running byte count is updated on
 * every insert and erase. When the entry count reaches capacity, makeRoom evicts: the first time
 * one entry, preferring one with a short key. After that it evicts batches of short-keyed entries,
 * and once those run out, entries in table order. shrinkTo trims by bytes instead.
 */
#include "depthFirst_CASHING.h"

#include <iterator>

namespace motifloom {

CASHING::CASHING(std::uint64_t capacity, std::uint64_t batch, std::uint64_t shortLen)
    : capacity(capacity), batch(batch), shortLen(shortLen) {}

const std::vector<FILTERED_UNIT>* CASHING::lookup(const RNA& rna) {
    // `missed` is set before searching, so after every lookup it tells whether the last call found
    // a list; a hit clears it.
    missed = true;
    const auto entry = table.find(rna.seq);
    if (entry == table.end()) return nullptr;
    const CASHING_UNIT& unit = entry->second;
    for (std::size_t i = 0; i < unit.startsLists.size(); ++i) {
        if (unit.startsLists[i] == rna.starts) {
            missed = false;
            return &unit.dupLists[i];
        }
    }
    return nullptr;
}

std::vector<FILTERED_UNIT> CASHING::find(const RNA& rna) {
    const std::vector<FILTERED_UNIT>* found = lookup(rna);
    // A miss returns an empty copy, which looks the same as a cached empty list; only `missed`
    // tells the two apart.
    return found ? *found : std::vector<FILTERED_UNIT>{};
}

std::uint64_t CASHING::entryBytes(const Table::value_type& entry) {
    // Its node, and its share of the bucket array.
    std::uint64_t total = hashNodeBytes<Table::value_type>() + sizeof(void*) + heapBytes(entry.first) +
                          heapBytes(entry.second.startsLists) + heapBytes(entry.second.dupLists);
    for (const auto& starts : entry.second.startsLists) total += heapBytes(starts);
    for (const auto& dups : entry.second.dupLists) {
        total += heapBytes(dups);
        for (const FILTERED_UNIT& unit : dups) total += heapBytes(unit.dupStr) + heapBytes(unit.cuts);
    }
    return total;
}

CASHING::Table::iterator CASHING::erase(Table::iterator it) {
    bytes -= entryBytes(*it);
    return table.erase(it);
}

void CASHING::add(const RNA& rna, const std::vector<FILTERED_UNIT>& dups) {
    const auto entry = table.find(rna.seq);
    if (entry != table.end()) {
        // Appending to the vectors changes their heap size, so the old size is taken off and the
        // new one added. Adding to an existing text never checks capacity.
        bytes -= entryBytes(*entry);
        entry->second.startsLists.push_back(rna.starts);
        entry->second.dupLists.push_back(dups);
        bytes += entryBytes(*entry);
        return;
    }
    // A capacity of zero means no new text is ever cached, although an existing entry could still
    // grow.
    if (capacity == 0) return;
    // When makeRoom declines, which happens for a short key after the first eviction, the state
    // simply goes uncached.
    if (table.size() >= capacity && !makeRoom(rna.seq)) return;
    bytes += entryBytes(*table.emplace(rna.seq, CASHING_UNIT{{rna.starts}, {dups}}).first);
}

void CASHING::shrinkTo(std::uint64_t limit) {
    // Short-keyed entries are removed first, then any entries in table order, until the byte count
    // is within the limit.
    for (auto it = table.begin(); it != table.end() && bytes > limit;)
        it = isShort(it->first) ? erase(it) : std::next(it);
    for (auto it = table.begin(); it != table.end() && bytes > limit;) it = erase(it);
}

bool CASHING::makeRoom(const std::string& newKey) {
    if (!wasFull) {
        wasFull = true;
        // When no key is short, the first entry in table order is taken. The table is never empty
        // here, because it holds at least `capacity` entries and capacity is nonzero.
        auto victim = table.begin();
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (isShort(it->first)) {
                victim = it;
                break;
            }
        }
        erase(victim);
        return true;
    }
    if (isShort(newKey)) return false;
    // A zero batch would never make room; one entry is the least a pass removes.
    const std::uint64_t quota = batch == 0 ? 1 : batch;
    std::uint64_t evicted = 0;
    // Once no short keys remain, each pass removes up to `quota` entries from the front of the
    // table.
    if (shortGone) {
        for (auto it = table.begin(); it != table.end() && evicted < quota; ++evicted) it = erase(it);
        return true;
    }
    for (auto it = table.begin(); it != table.end() && evicted < quota;) {
        if (isShort(it->first)) {
            it = erase(it);
            ++evicted;
        } else {
            ++it;
        }
    }
    // A pass that found fewer short keys than its quota has used them all up, so later passes go
    // by table order. If this pass removed nothing, one entry is still erased so the insert has
    // room.
    if (evicted < quota) {
        shortGone = true;
        if (evicted == 0) erase(table.begin());
    }
    return true;
}

}  // namespace motifloom
