#include "filter_DIRECT.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "filter_CUTS.h"
#include "filter_IDS.h"
#include "filter_ORDER.h"

namespace motifloom {

namespace {

// One surviving save: its cuts in walk order and the piece it records.
struct Saved {
    Cuts cuts;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // What makes two saves the same reuse: the cut count, the duplicate's text id, and the
    // pieces left beside the duplicate as the change from the uncut segments (the ids the cuts
    // add, a separator, the ids they remove, each sorted, with common ids taken out). At most
    // four segments are cut, into at most eight pieces.
    std::array<std::uint32_t, 16> key{};
    std::uint8_t keyLen = 0;
    std::uint64_t keyHash = 0;  // orders most keys without comparing them whole

    void sealKey() {
        // Independent products, so that the multiplications overlap.
        std::uint64_t h = keyLen;
        for (std::uint8_t i = 0; i < keyLen; ++i) h += (key[i] + 1ULL) * (0x9e3779b97f4a7c15ULL + 2ULL * i);
        keyHash = (h ^ (h >> 31)) * 0xbf58476d1ce4e5b9ULL;
    }
    bool keyLess(const Saved& o) const {
        if (keyHash != o.keyHash) return keyHash < o.keyHash;
        return std::lexicographical_compare(key.begin(), key.begin() + keyLen, o.key.begin(),
                                            o.key.begin() + o.keyLen);
    }
    bool sameKey(const Saved& o) const {
        return keyHash == o.keyHash && keyLen == o.keyLen &&
               std::equal(key.begin(), key.begin() + keyLen, o.key.begin());
    }
};

}  // namespace

// Buffers that filter calls of one run reuse, so that a call on a small record allocates little.
struct FilterScratch {
    SubstringIds ids;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> fill;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> occurrences;
    std::vector<Cuts> sets;  // in the order first met
    CutsTable known;
    std::vector<std::uint8_t> fewestAt;  // per position, the size of the smallest set cutting it
    std::vector<Cuts> minimal;
    std::vector<std::uint64_t> cands;
    std::vector<std::uint32_t> rank;
    std::vector<Saved> saved;
    std::vector<std::uint32_t> byKey;
    std::vector<bool> stays;
    std::uint64_t held = 0;  // bytes held against the run's budget

    std::uint64_t bytes() const {
        return sizeof(FilterScratch) + ids.heapBytes() + heapBytes(first) + heapBytes(fill) +
               heapBytes(occurrences) + heapBytes(sets) + known.heapBytes() + heapBytes(fewestAt) +
               heapBytes(minimal) + heapBytes(cands) + heapBytes(rank) + heapBytes(saved) + heapBytes(byKey) +
               stays.capacity() / 8;
    }
    // Holds what the buffers have grown to since the last call, or gives back what they shed.
    void account(RunContext& ctx) {
        const std::uint64_t now = bytes();
        if (now > held) ctx.hold(now - held);
        if (now < held) ctx.release(held - now);
        held = now;
    }
};

namespace {

// The saves that survive a walk, found without walking. A saved scheme always holds the cuts
// that free some pair of equal, disjoint substrings (make both of them segments), and such a
// freeing set, or a part of it, is always saved. So what survives the superset drops is exactly
// the freeing sets that hold no other freeing set, at most four cuts each. The walk saves them
// in the order of their cuts' candidate indices, read as words, and the piece each records
// follows from its last cut alone.
class FreeingSets {
public:
    FreeingSets(const RNA& record, RunContext& ctx, FilterScratch& scratch)
        : record_(record), ctx_(ctx), s_(scratch), ids_(scratch.ids) {
        usable_ = ids_.build(record, ctx);
    }

    bool usable() const { return usable_; }

    // The surviving saves, merged, in the order the walk shuffled by `seed` saves them.
    std::vector<FILTERED_UNIT> units(std::uint32_t seed) {
        collect();
        std::vector<Cuts>& minimal = s_.minimal;
        minimal.clear();
        for (const Cuts& c : s_.sets) {
            ctx_.tick(16);
            if (!holdsAnother(c)) minimal.push_back(c);
        }
        if (minimal.empty()) return {};

        std::vector<std::uint32_t>& rank = s_.rank;
        rank.assign(record_.seq.size(), 0);
        shuffleCandidates(record_, seed, s_.cands);
        for (std::size_t j = 0; j < s_.cands.size(); ++j) rank[s_.cands[j]] = static_cast<std::uint32_t>(j);
        auto byRank = [&](std::uint64_t x, std::uint64_t y) { return rank[x] < rank[y]; };
        for (Cuts& c : minimal) std::sort(c.pos.begin(), c.pos.begin() + c.size, byRank);
        std::sort(minimal.begin(), minimal.end(), [&](const Cuts& x, const Cuts& y) {
            return std::lexicographical_compare(x.pos.begin(), x.pos.begin() + x.size, y.pos.begin(),
                                                y.pos.begin() + y.size, byRank);
        });

        s_.saved.clear();
        for (const Cuts& c : minimal) {
            ctx_.tick(record_.starts.size() + 16);
            s_.saved.push_back(describe(c));
        }
        return mergeEquivalent();
    }

private:
    // Sorts four or eight values with a fixed network of branch-free exchanges: on a handful of
    // values in random order, an insertion sort's mispredicted branches cost more than the sort.
    // Callers pad unused places with the largest value.
    template <typename T>
    static void exchange(T& a, T& b) {
        const T low = std::min(a, b);
        b = std::max(a, b);
        a = low;
    }
    template <typename T>
    static void sortFour(std::array<T, 4>& v) {
        exchange(v[0], v[1]), exchange(v[2], v[3]), exchange(v[0], v[2]), exchange(v[1], v[3]);
        exchange(v[1], v[2]);
    }
    template <typename T>
    static void sortEight(std::array<T, 8>& v) {
        exchange(v[0], v[1]), exchange(v[2], v[3]), exchange(v[4], v[5]), exchange(v[6], v[7]);
        exchange(v[0], v[2]), exchange(v[1], v[3]), exchange(v[4], v[6]), exchange(v[5], v[7]);
        exchange(v[1], v[2]), exchange(v[5], v[6]);
        exchange(v[0], v[4]), exchange(v[1], v[5]), exchange(v[2], v[6]), exchange(v[3], v[7]);
        exchange(v[2], v[4]), exchange(v[3], v[5]);
        exchange(v[1], v[2]), exchange(v[3], v[4]), exchange(v[5], v[6]);
    }

    // The cuts that make first..last a segment: before it unless it starts a segment, after it
    // unless it ends one.
    void addBounds(Cuts& c, std::uint64_t first, std::uint64_t last) const {
        if (record_.startOf[first] != first) c.pos[c.size++] = first - 1;
        if (record_.endOf[last] != last) c.pos[c.size++] = last;
    }

    // Every freeing set of every pair of equal, disjoint substrings of two bytes or more.
    void collect() {
        const std::uint64_t n = record_.seq.size();
        // Occurrences grouped by text, in one array: a counting sort over the ids.
        std::vector<std::uint32_t>& first = s_.first;
        first.assign(ids_.size() + 1, 0);
        for (std::uint64_t x = 0; x < n; ++x) {
            ctx_.tick(record_.endOf[x] - x + 1);
            for (std::uint64_t y = x + 1; y <= record_.endOf[x]; ++y) ++first[ids_.of(x, y - x + 1) + 1];
        }
        for (std::size_t id = 1; id < first.size(); ++id) {
            if (first[id] < 2) first[id] = 0;  // a text met once pairs with nothing
            first[id] += first[id - 1];
        }
        auto& occurrences = s_.occurrences;
        occurrences.resize(first.back());
        std::vector<std::uint32_t>& fill = s_.fill;
        fill.assign(first.begin(), first.end() - 1);
        for (std::uint64_t x = 0; x < n; ++x) {
            ctx_.tick(record_.endOf[x] - x + 1);
            for (std::uint64_t y = x + 1; y <= record_.endOf[x]; ++y) {
                const std::uint32_t id = ids_.of(x, y - x + 1);
                if (first[id + 1] == first[id]) continue;
                occurrences[fill[id]++] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            }
        }
        std::vector<Cuts>& sets = s_.sets;
        sets.clear();
        s_.known.clear();
        s_.fewestAt.assign(n, kNoSet);
        for (std::size_t id = 0; id + 1 < first.size(); ++id) {
            for (std::uint32_t i = first[id]; i < first[id + 1]; ++i) {
                // One tick for the row: most of its pairs overlap and are passed over at once.
                ctx_.tick(first[id + 1] - i);
                const auto [x1, y1] = occurrences[i];
                for (std::uint32_t j = i + 1; j < first[id + 1]; ++j) {
                    const auto [x2, y2] = occurrences[j];
                    if (x2 <= y1) continue;
                    ++ctx_.stats.pairs;
                    Cuts c;
                    addBounds(c, x1, y1);
                    addBounds(c, x2, y2);
                    std::fill(c.pos.begin() + c.size, c.pos.end(), kNoCut);
                    sortFour(c.pos);
                    c.size = static_cast<std::uint8_t>(std::unique(c.pos.begin(), c.pos.begin() + c.size) -
                                                       c.pos.begin());
                    if (c.size == 0) continue;
                    c.seal();
                    if (!s_.known.insert(c)) continue;
                    const std::size_t room = sets.capacity();
                    sets.push_back(c);
                    if (sets.capacity() != room) {
                        // The sets, and the table beside them, grow with the pairs: held as they grow.
                        s_.account(ctx_);
                        ctx_.fitBudget();
                    }
                    for (std::uint8_t k = 0; k < c.size; ++k) {
                        std::uint8_t& fewest = s_.fewestAt[c.pos[k]];
                        fewest = std::min(fewest, c.size);
                    }
                }
            }
        }
    }

    bool holdsAnother(const Cuts& c) const {
        const unsigned all = (1U << c.size) - 1;
        for (unsigned mask = 1; mask < all; ++mask) {
            // A known set of j cuts holds only positions that some set of j cuts or fewer holds.
            const std::uint8_t j = kBitsIn[mask];
            bool possible = true;
            for (std::uint8_t i = 0; i < c.size && possible; ++i) {
                possible = (mask >> i & 1U) == 0 || s_.fewestAt[c.pos[i]] <= j;
            }
            if (!possible) continue;
            Cuts part;
            for (std::uint8_t i = 0; i < c.size; ++i) {
                if ((mask >> i & 1U) != 0) part.pos[part.size++] = c.pos[i];
            }
            part.seal();
            if (s_.known.contains(part)) return true;
        }
        return false;
    }

    // Bounds of the segment holding p once the cuts in `cuts` other than p are made.
    std::pair<std::uint64_t, std::uint64_t> segmentAround(std::uint64_t p, const Cuts& cuts) const {
        std::uint64_t s = record_.startOf[p];
        std::uint64_t e = record_.endOf[p];
        for (std::uint8_t i = 0; i < cuts.size; ++i) {
            const std::uint64_t q = cuts.pos[i];
            if (q < p && q + 1 > s) s = q + 1;
            if (q > p && q < e) e = q;
        }
        return {s, e};
    }

    // A set whose cuts are in walk order, with the piece the walk records for it: the one its
    // last cut makes, the left before the right, that has an equal segment once every cut is
    // made. Also what the set leaves beside that piece.
    Saved describe(const Cuts& c) const {
        Saved out;
        out.cuts = c;
        std::array<std::uint32_t, 8> added{};
        std::size_t addedCount = 0;
        std::array<std::uint32_t, 4> removed{};
        std::size_t removedCount = 0;
        std::array<std::uint64_t, 4> touched{};
        std::size_t touchedCount = 0;
        for (std::uint8_t i = 0; i < c.size; ++i) {
            const std::uint64_t s = record_.startOf[c.pos[i]];
            if (std::find(touched.begin(), touched.begin() + touchedCount, s) !=
                touched.begin() + touchedCount) {
                continue;
            }
            touched[touchedCount++] = s;
            removed[removedCount++] = ids_.of(s, record_.endOf[s] - s + 1);
            for (std::uint64_t from = s; from <= record_.endOf[s];) {
                std::uint64_t to = record_.endOf[s];
                for (std::uint8_t k = 0; k < c.size; ++k) {
                    if (c.pos[k] >= from && c.pos[k] < to) to = c.pos[k];
                }
                added[addedCount++] = ids_.of(from, to - from + 1);
                from = to + 1;
            }
        }

        const std::uint64_t p = c.pos[c.size - 1];
        Cuts before = c;
        --before.size;
        const auto [s, e] = segmentAround(p, before);
        if (p == s) {
            out.start = p + 1, out.end = e;
        } else if (e == p + 1) {
            out.start = s, out.end = p;
        } else {
            const std::uint32_t left = ids_.of(s, p - s + 1);
            std::size_t leftCount = 0;
            for (std::uint64_t start : record_.starts)
                leftCount += ids_.of(start, record_.endOf[start] - start + 1) == left;
            leftCount +=
                static_cast<std::size_t>(std::count(added.begin(), added.begin() + addedCount, left));
            leftCount -=
                static_cast<std::size_t>(std::count(removed.begin(), removed.begin() + removedCount, left));
            const bool leftPaired = left == ids_.of(p + 1, e - p) || leftCount >= 2;
            out.start = leftPaired ? s : p + 1;
            out.end = leftPaired ? p : e;
        }

        const std::uint32_t dup = ids_.of(out.start, out.end - out.start + 1);
        std::fill(added.begin() + addedCount, added.end(), kSeparator);
        if (addedCount <= 4) {
            std::array<std::uint32_t, 4> few = {added[0], added[1], added[2], added[3]};
            sortFour(few);
            std::copy(few.begin(), few.end(), added.begin());
        } else {
            sortEight(added);
        }
        std::fill(removed.begin() + removedCount, removed.end(), kSeparator);
        sortFour(removed);
        auto* taken = std::find(added.begin(), added.begin() + addedCount, dup);
        std::copy(taken + 1, added.begin() + addedCount, taken);
        --addedCount;
        out.key[out.keyLen++] = c.size;
        out.key[out.keyLen++] = dup;
        auto* keyEnd = std::set_difference(added.begin(), added.begin() + addedCount, removed.begin(),
                                           removed.begin() + removedCount, out.key.begin() + out.keyLen);
        *keyEnd++ = kSeparator;
        keyEnd = std::set_difference(removed.begin(), removed.begin() + removedCount, added.begin(),
                                     added.begin() + addedCount, keyEnd);
        out.keyLen = static_cast<std::uint8_t>(keyEnd - out.key.begin());
        out.sealKey();
        return out;
    }

    // Of each group of saves that are the same reuse, the last one stays.
    std::vector<FILTERED_UNIT> mergeEquivalent() {
        const std::vector<Saved>& saved = s_.saved;
        std::vector<std::uint32_t>& byKey = s_.byKey;
        byKey.resize(saved.size());
        for (std::size_t k = 0; k < byKey.size(); ++k) byKey[k] = static_cast<std::uint32_t>(k);
        std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (saved[a].keyLess(saved[b])) return true;
            return !saved[b].keyLess(saved[a]) && a < b;
        });
        std::vector<bool>& stays = s_.stays;
        stays.assign(saved.size(), false);
        for (std::size_t i = 0; i < byKey.size(); ++i) {
            if (i + 1 == byKey.size() || !saved[byKey[i]].sameKey(saved[byKey[i + 1]]))
                stays[byKey[i]] = true;
        }
        std::vector<FILTERED_UNIT> units;
        for (std::size_t k = 0; k < saved.size(); ++k) {
            if (!stays[k]) continue;
            const Saved& v = saved[k];
            units.push_back({record_.seq.substr(v.start, v.end - v.start + 1),
                             {v.cuts.pos.begin(), v.cuts.pos.begin() + v.cuts.size},
                             v.start,
                             v.end});
        }
        return units;
    }

    static constexpr std::uint32_t kSeparator = ~std::uint32_t{0};
    static constexpr std::uint64_t kNoCut = ~std::uint64_t{0};
    static constexpr std::uint8_t kNoSet = 5;  // more cuts than any set has
    static constexpr std::uint8_t kBitsIn[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

    const RNA& record_;
    RunContext& ctx_;
    FilterScratch& s_;
    SubstringIds& ids_;
    bool usable_ = false;
};

}  // namespace

std::optional<std::vector<FILTERED_UNIT>> filterDirect(const RNA& record, std::uint32_t seed,
                                                       RunContext& ctx) {
    if (!ctx.scratch) ctx.scratch = std::make_shared<FilterScratch>();
    FilterScratch& scratch = *ctx.scratch;
    // Held on every way out, a stop included, so that the budget sees what the buffers take.
    struct Account {
        FilterScratch& scratch;
        RunContext& ctx;
        ~Account() { scratch.account(ctx); }
    } account{scratch, ctx};
    // The substring ids are a call's largest tables: held before they are made, so that the
    // budget can refuse them rather than find them already there.
    const std::uint64_t need = SubstringIds::bytesFor(record);
    const std::uint64_t have = scratch.ids.heapBytes();
    if (need > have) {
        scratch.held += need - have;
        ctx.hold(need - have);
        ctx.fitBudget();
    }
    FreeingSets sets(record, ctx, scratch);
    if (!sets.usable()) return std::nullopt;
    return sets.units(seed);
}

void dropFilterScratch(RunContext& ctx) {
    if (!ctx.scratch) return;
    ctx.release(ctx.scratch->held);
    ctx.scratch.reset();
}

}  // namespace motifloom
