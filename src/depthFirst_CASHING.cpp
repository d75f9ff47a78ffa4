#include "depthFirst_CASHING.h"

namespace motifloom {

CASHING::CASHING(std::uint64_t capacity, std::uint64_t batch, std::uint64_t shortLen)
    : capacity(capacity), batch(batch), shortLen(shortLen) {}

const std::vector<FILTERED_UNIT>* CASHING::lookup(const RNA& rna) {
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
    return found ? *found : std::vector<FILTERED_UNIT>{};
}

void CASHING::add(const RNA& rna, const std::vector<FILTERED_UNIT>& dups) {
    const auto entry = table.find(rna.seq);
    if (entry != table.end()) {
        entry->second.startsLists.push_back(rna.starts);
        entry->second.dupLists.push_back(dups);
        return;
    }
    if (capacity == 0) return;
    if (table.size() >= capacity && !makeRoom(rna.seq)) return;
    table.emplace(rna.seq, CASHING_UNIT{{rna.starts}, {dups}});
}

bool CASHING::makeRoom(const std::string& newKey) {
    if (!wasFull) {
        wasFull = true;
        auto victim = table.begin();
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (isShort(it->first)) {
                victim = it;
                break;
            }
        }
        table.erase(victim);
        return true;
    }
    if (isShort(newKey)) return false;
    // A zero batch would never make room; one entry is the least a pass removes.
    const std::uint64_t quota = batch == 0 ? 1 : batch;
    std::uint64_t evicted = 0;
    if (shortGone) {
        for (auto it = table.begin(); it != table.end() && evicted < quota; ++evicted) it = table.erase(it);
        return true;
    }
    for (auto it = table.begin(); it != table.end() && evicted < quota;) {
        if (isShort(it->first)) {
            it = table.erase(it);
            ++evicted;
        } else {
            ++it;
        }
    }
    if (evicted < quota) {
        shortGone = true;
        if (evicted == 0) table.erase(table.begin());
    }
    return true;
}

}  // namespace motifloom
