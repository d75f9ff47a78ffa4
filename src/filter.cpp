#include "filter.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

namespace motifloom {

void RunContext::tick() {
    if ((++ticks_ & 0xfffU) != 0 || !stopRequested) return;
    if (stopRequested()) throw RunStopped{};
}

namespace {

std::uint64_t segmentEnd(const RNA& record, std::size_t k) {
    return (k + 1 < record.starts.size() ? record.starts[k + 1] : record.seq.size()) - 1;
}

// Two equal whole segments need no cut at all; the earlier one is reported.
bool findWholeDuplicate(const RNA& record, FILTERED_UNIT& unit) {
    const std::size_t count = record.starts.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t si = record.starts[i];
        const std::uint64_t len = segmentEnd(record, i) - si + 1;
        for (std::size_t j = i + 1; j < count; ++j) {
            const std::uint64_t sj = record.starts[j];
            if (segmentEnd(record, j) - sj + 1 != len) continue;
            if (record.seq.compare(si, len, record.seq, sj, len) != 0) continue;
            unit.dupStr = record.seq.substr(si, len);
            unit.dupStart = si;
            unit.dupEnd = si + len - 1;
            return true;
        }
    }
    return false;
}

// The sorted texts of every segment of the cut record except the duplicate piece. Kept as a
// list rather than a joined key: texts may hold any byte, so no separator is unambiguous.
std::vector<std::string> restTexts(const RNA& record, const std::vector<std::uint64_t>& cuts,
                                   std::uint64_t dupStart, std::uint64_t dupEnd) {
    std::vector<std::uint64_t> startOf = record.startOf;
    std::vector<std::uint64_t> endOf = record.endOf;
    for (std::uint64_t p : cuts) cutAt(startOf, endOf, p);
    std::vector<std::string> texts;
    for (std::uint64_t q = 0; q < dupStart; q = endOf[q] + 1) {
        texts.push_back(record.seq.substr(q, endOf[q] - q + 1));
    }
    for (std::uint64_t q = dupEnd + 1; q < record.seq.size(); q = endOf[q] + 1) {
        texts.push_back(record.seq.substr(q, endOf[q] - q + 1));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct SavedSchemes {
    std::vector<std::vector<std::uint64_t>> cuts;
    std::vector<std::uint64_t> start;
    std::vector<std::uint64_t> end;
};

// A text id for every substring that lies inside one segment: equal texts, equal ids.
class SubstringIds {
public:
    // False, and nothing built, when the substrings are too many to number.
    bool build(const RNA& record) {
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
        if ((total + letters) * letters <= kMaxCells) {
            numberByTable(record, letter, letters, total);
        } else {
            numberByHash(record, letter, letters, total);
        }
        return true;
    }

    std::uint32_t of(std::uint64_t first, std::uint64_t len) const { return ids_[offset_[first] + len - 1]; }
    // One more than the largest id.
    std::uint32_t size() const { return size_; }

private:
    static constexpr std::uint64_t kMaxSubstrings = 1U << 22;
    static constexpr std::uint64_t kMaxCells = 1U << 20;
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // Single letters are numbered 0 .. letters - 1, longer texts from there on.
    void numberByTable(const RNA& record, const std::array<std::uint32_t, 256>& letter, std::uint32_t letters,
                       std::uint64_t total) {
        std::vector<std::uint32_t>& next = table_;
        next.assign(static_cast<std::size_t>((total + letters) * letters), 0);
        std::uint32_t fresh = letters;
        const std::uint64_t n = record.seq.size();
        for (std::uint64_t x = 0; x < n; ++x) {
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

    void numberByHash(const RNA& record, const std::array<std::uint32_t, 256>& letter, std::uint32_t letters,
                      std::uint64_t total) {
        std::size_t slots = 16;
        while (slots < 2 * total) slots <<= 1;
        std::vector<std::uint64_t>& keys = keys_;
        keys.assign(slots, 0);  // key + 1; 0 marks a free slot
        std::vector<std::uint32_t>& values = table_;
        values.assign(slots, 0);
        std::uint32_t fresh = letters;
        const std::uint64_t n = record.seq.size();
        for (std::uint64_t x = 0; x < n; ++x) {
            std::uint32_t id = letter[static_cast<unsigned char>(record.seq[x])];
            ids_[offset_[x]] = id;
            for (std::uint64_t q = x + 1; q <= record.endOf[x]; ++q) {
                const std::uint64_t key =
                    (std::uint64_t{id} << 8 | static_cast<unsigned char>(record.seq[q])) + 1;
                std::size_t slot =
                    static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 20) & (slots - 1);
                while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (slots - 1);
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

    std::vector<std::uint64_t> offset_;
    std::vector<std::uint32_t> ids_;
    std::uint32_t size_ = 0;
    std::vector<std::uint32_t> table_;  // the next id by (id, letter), or the hash table's ids
    std::vector<std::uint64_t> keys_;
};

// The cut-scheme walk of SCHEME, step for step and save for save, without copying pieces:
// segment ends live in a bitset, every substring of a segment has a text id, and a piece has an
// equal partner exactly when two current segments carry its id. Optionally it skips the
// extensions of a scheme when no two equal substrings could still be cut free below it.
class TightWalk {
public:
    TightWalk(const RNA& record, std::vector<std::uint64_t> cands, bool prune, RunContext& ctx)
        : seq_(record.seq), n_(record.seq.size()), cand_(std::move(cands)), ctx_(ctx) {
        if (!ids_.build(record)) return;
        usable_ = true;
        count_.assign(ids_.size(), 0);
        bound_.assign((n_ + 63) / 64, 0);
        for (std::uint64_t s : record.starts) setBit(record.endOf[s]);
        origEnds_ = bound_.empty() ? 0 : bound_[0];
        for (std::uint64_t s : record.starts) ++count_[idOf(s, record.endOf[s] - s + 1)];
        small_ = n_ <= 63;
        // Below this many candidates the whole walk costs less than setting up its pruning.
        prune_ = prune && small_ && cand_.size() > kMinPruned;
        if (prune_) buildClasses(record);
        if (small_) {
            candIndex_.assign(n_, 0);
            for (std::size_t j = 0; j < cand_.size(); ++j) candIndex_[cand_[j]] = j;
            validIdx_ = cand_.empty() ? 0 : ~std::uint64_t{0} >> (64 - cand_.size());
            holders_.resize(n_);
        }
    }

    bool usable() const { return usable_; }

    void run(SavedSchemes& out) {
        saved_ = &out;
        if (cand_.empty()) return;
        if (prune_ && !anyFreeable(futureFrom_.front() | bitOf(cand_[0]))) return;
        for (int kind = push(0); kind != 0;) {
            ++ctx_.stats.schemes;
            ctx_.tick();
            if (findDup(kind) || (prune_ && cand_.size() - cutIdx_.back() > kMinRemaining &&
                                  !anyFreeable(futureFrom_[cutIdx_.back()]))) {
                kind = backtrack();
            } else {
                const std::uint64_t j = nextValid(cutIdx_.back());
                kind = j != 0 ? push(j) : backtrack();
            }
        }
        compact();
        writeCuts();
    }

private:
    struct Occurrence {
        std::uint64_t inside;  // positions whose cut would split it
        std::uint64_t left;    // boundary needed before it; kAlways when it starts the text
        std::uint64_t right;   // boundary needed after it
        std::uint64_t first;
        std::uint64_t last;
    };

    // Equal texts, with the union of their needed boundaries for a quick first test.
    struct TextClass {
        std::vector<Occurrence> occurrences;
        std::uint64_t lefts = 0;
        std::uint64_t rights = 0;
    };

    static constexpr std::uint64_t kAlways = std::uint64_t{1} << 63;
    // Below this many candidates left, walking a branch costs less than testing it.
    static constexpr std::uint64_t kMinRemaining = 4;
    static constexpr std::size_t kMinPruned = 12;

    static std::uint64_t bitOf(std::uint64_t p) { return std::uint64_t{1} << p; }
    void setBit(std::uint64_t p) { bound_[p >> 6] |= bitOf(p & 63); }
    void clearBit(std::uint64_t p) { bound_[p >> 6] &= ~bitOf(p & 63); }

    std::uint64_t segEnd(std::uint64_t p) const {
        if (small_) return static_cast<std::uint64_t>(__builtin_ctzll(bound_[0] & (~std::uint64_t{0} << p)));
        std::uint64_t w = p >> 6;
        std::uint64_t bits = bound_[w] & (~std::uint64_t{0} << (p & 63));
        while (bits == 0) bits = bound_[++w];
        return (w << 6) + static_cast<std::uint64_t>(__builtin_ctzll(bits));
    }

    std::uint64_t segStart(std::uint64_t p) const {
        if (p == 0) return 0;
        if (small_) {
            const std::uint64_t before = bound_[0] & ((std::uint64_t{1} << p) - 1);
            return before == 0 ? 0 : 64 - static_cast<std::uint64_t>(__builtin_clzll(before));
        }
        std::uint64_t w = (p - 1) >> 6;
        const unsigned shift = 63 - ((p - 1) & 63);
        std::uint64_t bits = (bound_[w] << shift) >> shift;
        while (bits == 0) {
            if (w == 0) return 0;
            bits = bound_[--w];
        }
        return (w << 6) + 64 - static_cast<std::uint64_t>(__builtin_clzll(bits));
    }

    std::uint32_t idOf(std::uint64_t first, std::uint64_t len) const { return ids_.of(first, len); }

    // Texts that occur at least twice without overlap, with what freeing each occurrence needs.
    void buildClasses(const RNA& record) {
        std::vector<std::vector<Occurrence>> byId(count_.size());
        for (std::uint64_t x = 0; x < n_; ++x) {
            for (std::uint64_t y = x + 1; y <= record.endOf[x]; ++y) {
                const std::uint64_t inside = (bitOf(y) - 1) & ~(bitOf(x) - 1);
                byId[idOf(x, y - x + 1)].push_back({inside, x == 0 ? kAlways : bitOf(x - 1), bitOf(y), x, y});
            }
        }
        for (auto& occurrences : byId) {
            if (occurrences.size() < 2 || occurrences.back().first <= occurrences.front().last) continue;
            TextClass c;
            for (const Occurrence& o : occurrences) {
                c.lefts |= o.left;
                c.rights |= o.right;
            }
            c.occurrences = std::move(occurrences);
            classes_.push_back(std::move(c));
        }
        futureFrom_.assign(cand_.size(), 0);
        for (std::size_t j = cand_.size(); j-- > 1;) futureFrom_[j - 1] = futureFrom_[j] | bitOf(cand_[j]);
    }

    // Whether two equal, non-overlapping substrings could both become segments using only the
    // cuts in force and cuts in `future`. If not, no scheme below saves anything.
    bool anyFreeable(std::uint64_t future) {
        const std::uint64_t cuts = bound_[0];
        const std::uint64_t open = cuts | future | kAlways;
        auto freeable = [&](const Occurrence& o) {
            return (cuts & o.inside) == 0 && (open & o.left) != 0 && (open & o.right) != 0;
        };
        const std::size_t count = classes_.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t c = (witness_ + k) % count;
            // Two occurrences need two distinct open boundaries on each side.
            const std::uint64_t lefts = open & classes_[c].lefts;
            const std::uint64_t rights = open & classes_[c].rights;
            if ((lefts & (lefts - 1)) == 0 || (rights & (rights - 1)) == 0) continue;
            const Occurrence* firstFree = nullptr;
            for (const Occurrence& o : classes_[c].occurrences) {
                if (!freeable(o)) continue;
                if (firstFree == nullptr) {
                    firstFree = &o;
                } else if (o.first > firstFree->last) {
                    witness_ = c;
                    return true;
                }
            }
        }
        return false;
    }

    int push(std::uint64_t j) {
        cutIdx_.push_back(j);
        cutPos_.push_back(cand_[j]);
        return cut(cand_[j]);
    }

    // A cut leaves a piece of two bytes, whose one inner position can no longer be cut, only
    // next to it; the candidates still usable are kept as a mask over candidate indices.
    void markTwoBytePieces(std::uint64_t p, std::uint64_t s, std::uint64_t e, bool usable) {
        if (!small_) return;
        if (p == s + 1) setUsable(s, usable);
        if (e == p + 2) setUsable(p + 1, usable);
    }

    void setUsable(std::uint64_t position, bool usable) {
        const std::uint64_t bit = bitOf(candIndex_[position]);
        validIdx_ = usable ? validIdx_ | bit : validIdx_ & ~bit;
    }

    int cut(std::uint64_t p) {
        const std::uint64_t s = segStart(p);
        const std::uint64_t e = segEnd(p);
        --count_[idOf(s, e - s + 1)];
        setBit(p);
        markTwoBytePieces(p, s, e, false);
        if (p > s) ++count_[idOf(s, p - s + 1)];
        if (e > p + 1) ++count_[idOf(p + 1, e - p)];
        pieceStart_ = s;
        pieceEnd_ = e;
        return p == s ? 1 : (e == p + 1 ? 2 : 3);
    }

    void restore(std::uint64_t p) {
        clearBit(p);
        const std::uint64_t s = segStart(p);
        const std::uint64_t e = segEnd(p);
        if (p > s) --count_[idOf(s, p - s + 1)];
        if (e > p + 1) --count_[idOf(p + 1, e - p)];
        ++count_[idOf(s, e - s + 1)];
        markTwoBytePieces(p, s, e, true);
    }

    std::uint64_t nextValid(std::uint64_t i) const {
        if (small_) {
            const std::uint64_t later = i + 1 < 64 ? validIdx_ & (~std::uint64_t{0} << (i + 1)) : 0;
            return later == 0 ? 0 : static_cast<std::uint64_t>(__builtin_ctzll(later));
        }
        for (std::uint64_t j = i + 1; j < cand_.size(); ++j) {
            const std::uint64_t c = cand_[j];
            if (segEnd(c) - segStart(c) >= 2) return j;
        }
        return 0;
    }

    int backtrack() {
        while (!cutIdx_.empty()) {
            const std::uint64_t i = cutIdx_.back();
            const std::uint64_t p = cutPos_.back();
            cutIdx_.pop_back();
            cutPos_.pop_back();
            restore(p);
            const std::uint64_t j = nextValid(i);
            if (j != 0) return push(j);
        }
        return 0;
    }

    bool findDup(int kind) {
        const std::uint64_t p = cutPos_.back();
        const std::uint64_t s = pieceStart_;
        const std::uint64_t e = pieceEnd_;
        if (kind == 1) return saveIf(count_[idOf(p + 1, e - p)] >= 2, p + 1, e);
        if (kind == 2) return saveIf(count_[idOf(s, p - s + 1)] >= 2, s, p);
        const std::uint32_t left = idOf(s, p - s + 1);
        const std::uint32_t right = idOf(p + 1, e - p);
        if (left == right || count_[left] >= 2) return saveIf(true, s, p);
        return saveIf(count_[right] >= 2, p + 1, e);
    }

    // Saves the current scheme after dropping saved strict supersets of it. On one mask word,
    // supersets are looked up through the saved schemes holding the current scheme's rarest cut
    // and dropped lazily; compact() removes them in the end, keeping the order of the rest.
    bool saveIf(bool found, std::uint64_t a, std::uint64_t b) {
        if (!found) return false;
        SavedSchemes& out = *saved_;
        if (small_) {
            // One word holds the cut set; the cut lists are written out once the walk is over.
            const std::uint64_t mine = bound_[0] & ~origEnds_;
            if (largerSaved(cutPos_.size())) dropSupersets(mine);
            const auto id = static_cast<std::uint32_t>(out.start.size());
            for (std::uint64_t p : cutPos_) holders_[p].push_back(id);
            savedMasks_.push_back(mine);
            dropped_.push_back(false);
            ++savedBySize_[cutPos_.size()];
        } else {
            keepSaved([&](std::size_t k) {
                const auto& cuts = out.cuts[k];
                return cuts.size() <= cutPos_.size() ||
                       !std::all_of(cutPos_.begin(), cutPos_.end(),
                                    [&](std::uint64_t x) { return find_x_in_V(x, cuts); });
            });
            out.cuts.push_back(cutPos_);
        }
        out.start.push_back(a);
        out.end.push_back(b);
        return true;
    }

    static std::size_t cutsIn(std::uint64_t mask) {
        return static_cast<std::size_t>(__builtin_popcountll(mask));
    }

    // Whether some saved scheme still standing has more than `size` cuts: only those can be
    // strict supersets.
    bool largerSaved(std::size_t size) const {
        for (std::size_t k = size + 1; k < savedBySize_.size(); ++k) {
            if (savedBySize_[k] != 0) return true;
        }
        return false;
    }

    void dropSupersets(std::uint64_t mine) {
        std::vector<std::uint32_t>* holders = &holders_[cutPos_.front()];
        for (std::uint64_t p : cutPos_) {
            if (holders_[p].size() < holders->size()) holders = &holders_[p];
        }
        std::size_t keep = 0;
        for (std::uint32_t id : *holders) {
            if (dropped_[id]) continue;
            const std::uint64_t theirs = savedMasks_[id];
            if (theirs != mine && (theirs & mine) == mine) {
                dropped_[id] = true;
                ++droppedCount_;
                --savedBySize_[cutsIn(theirs)];
                continue;
            }
            (*holders)[keep++] = id;
        }
        holders->resize(keep);
        if (droppedCount_ > 1024 && 2 * droppedCount_ > savedMasks_.size()) compact();
    }

    // Keeps the saved schemes for which keep(k) holds, in order; returns how many.
    template <typename Keep>
    std::size_t keepSaved(Keep keep) {
        SavedSchemes& out = *saved_;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < out.start.size(); ++k) {
            if (!keep(k)) continue;
            if (kept != k) {
                if (small_) {
                    savedMasks_[kept] = savedMasks_[k];
                } else {
                    out.cuts[kept] = std::move(out.cuts[k]);
                }
                out.start[kept] = out.start[k];
                out.end[kept] = out.end[k];
            }
            ++kept;
        }
        if (small_) {
            savedMasks_.resize(kept);
        } else {
            out.cuts.resize(kept);
        }
        out.start.resize(kept);
        out.end.resize(kept);
        return kept;
    }

    // Removes the dropped schemes, keeping the order of the rest, and renumbers the index.
    void compact() {
        if (!small_ || droppedCount_ == 0) return;
        const std::size_t kept = keepSaved([&](std::size_t k) { return !dropped_[k]; });
        dropped_.assign(kept, false);
        droppedCount_ = 0;
        for (auto& list : holders_) list.clear();
        for (std::size_t k = 0; k < kept; ++k) {
            for (std::uint64_t rest = savedMasks_[k]; rest != 0; rest &= rest - 1) {
                holders_[static_cast<std::size_t>(__builtin_ctzll(rest))].push_back(
                    static_cast<std::uint32_t>(k));
            }
        }
    }

    // Writes each saved cut set out as the walk made it: in ascending candidate index.
    void writeCuts() {
        if (!small_) return;
        SavedSchemes& out = *saved_;
        out.cuts.resize(savedMasks_.size());
        for (std::size_t k = 0; k < savedMasks_.size(); ++k) {
            auto& cuts = out.cuts[k];
            cuts.clear();
            for (std::uint64_t rest = savedMasks_[k]; rest != 0; rest &= rest - 1) {
                cuts.push_back(static_cast<std::uint64_t>(__builtin_ctzll(rest)));
            }
            std::sort(cuts.begin(), cuts.end(),
                      [&](std::uint64_t x, std::uint64_t y) { return candIndex_[x] < candIndex_[y]; });
        }
    }

    const std::string& seq_;
    std::uint64_t n_;
    std::vector<std::uint64_t> cand_;
    RunContext& ctx_;
    bool usable_ = false;
    bool small_ = false;  // the text fits one mask word
    bool prune_ = false;
    std::vector<std::uint64_t> candIndex_;
    std::uint64_t origEnds_ = 0;
    std::vector<std::uint64_t> savedMasks_;  // the cut set of each saved scheme
    std::vector<bool> dropped_;              // saved schemes found to be supersets
    std::size_t droppedCount_ = 0;
    std::vector<std::size_t> savedBySize_ = std::vector<std::size_t>(65, 0);  // standing schemes by cut count
    std::vector<std::vector<std::uint32_t>> holders_;  // per position, the saved schemes cutting it
    std::uint64_t validIdx_ = 0;
    std::vector<std::uint64_t> bound_;
    SubstringIds ids_;
    std::vector<std::uint32_t> count_;
    std::vector<TextClass> classes_;
    std::vector<std::uint64_t> futureFrom_;
    std::size_t witness_ = 0;
    std::vector<std::uint64_t> cutIdx_;
    std::vector<std::uint64_t> cutPos_;
    std::uint64_t pieceStart_ = 0;
    std::uint64_t pieceEnd_ = 0;
    SavedSchemes* saved_ = nullptr;
};

// A set of at most four cut positions. Sets are compared and looked up by a packed form, which
// seal() fills in once the positions are sorted: the size and four positions of 30 bits each.
// Records that have substring ids are far shorter than 2^30 bytes.
struct Cuts {
    std::array<std::uint64_t, 4> pos{};
    std::uint8_t size = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    void seal() {
        high = std::uint64_t{size} << 60 | pos[0] << 30 | (size > 1 ? pos[1] : 0);
        low = (size > 2 ? pos[2] : 0) << 30 | (size > 3 ? pos[3] : 0);
    }
    bool operator==(const Cuts& o) const { return high == o.high && low == o.low; }
};

// The distinct cut sets met so far, by their packed form, in an open-addressing table.
class CutsTable {
public:
    void clear() {
        slots_.assign(64, {0, 0});
        count_ = 0;
    }
    // True when `c` was not there yet.
    bool insert(const Cuts& c) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = find(c.high, c.low);
        if (slots_[i].first != 0) return false;
        slots_[i] = {c.high, c.low};
        ++count_;
        return true;
    }
    bool contains(const Cuts& c) const { return slots_[find(c.high, c.low)].first != 0; }

private:
    // The slot holding the key, or the free slot where it would go. A sealed set's high word
    // holds its size, so 0 marks a free slot.
    std::size_t find(std::uint64_t high, std::uint64_t low) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i =
            static_cast<std::size_t>(((high * 0x9e3779b97f4a7c15ULL) ^ low) * 0xbf58476d1ce4e5b9ULL >> 32) &
            mask;
        while (slots_[i].first != 0 && (slots_[i].first != high || slots_[i].second != low))
            i = (i + 1) & mask;
        return i;
    }

    void grow() {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> old(2 * slots_.size(), {0, 0});
        old.swap(slots_);
        for (const auto& [high, low] : old) {
            if (high != 0) slots_[find(high, low)] = {high, low};
        }
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> slots_ =
        std::vector<std::pair<std::uint64_t, std::uint64_t>>(64);
    std::size_t count_ = 0;
};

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
        usable_ = ids_.build(record);
    }

    bool usable() const { return usable_; }

    // The surviving saves, merged, in the order the walk shuffled by `seed` saves them.
    std::vector<FILTERED_UNIT> units(std::uint32_t seed) {
        collect();
        std::vector<Cuts>& minimal = s_.minimal;
        minimal.clear();
        for (const Cuts& c : s_.sets) {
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
        for (const Cuts& c : minimal) s_.saved.push_back(describe(c));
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
                const auto [x1, y1] = occurrences[i];
                for (std::uint32_t j = i + 1; j < first[id + 1]; ++j) {
                    const auto [x2, y2] = occurrences[j];
                    if (x2 <= y1) continue;
                    ctx_.tick();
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
                    sets.push_back(c);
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

// Drives SCHEME, the reference walk, to its end.
void plainWalk(const RNA& record, std::uint32_t seed, RunContext& ctx, SavedSchemes& out) {
    SCHEME scheme(record, seed);
    if (scheme.candCuts.empty()) return;
    for (int kind = scheme.initSche(); kind != 0;) {
        ++ctx.stats.schemes;
        ctx.tick();
        kind = scheme.findDup(kind) ? scheme.nextSche_skip() : scheme.nextSche_further();
    }
    out.cuts = std::move(scheme.savedCuts);
    out.start = std::move(scheme.savedStart);
    out.end = std::move(scheme.savedEnd);
}

}  // namespace

std::vector<FILTERED_UNIT> filter(const RNA& record) {
    RunContext ctx;
    return filter(record, ctx);
}

std::vector<FILTERED_UNIT> filter(const RNA& record, RunContext& ctx) {
    ++ctx.stats.filterCalls;
    FILTERED_UNIT whole;
    if (findWholeDuplicate(record, whole)) return {whole};

    const std::uint32_t seed = ctx.seeds.draw(record);
    if (ctx.tuning.directSaves) {
        if (!ctx.scratch) ctx.scratch = std::make_shared<FilterScratch>();
        FreeingSets sets(record, ctx, *ctx.scratch);
        if (sets.usable()) return sets.units(seed);
    }
    SavedSchemes saved;
    bool walked = false;
    if (ctx.tuning.tightWalk) {
        TightWalk walk(record, shuffledCandidates(record, seed), ctx.tuning.pruneWalk, ctx);
        if (walk.usable()) {
            walk.run(saved);
            walked = true;
        }
    }
    if (!walked) plainWalk(record, seed, ctx, saved);

    // Schemes that cut as often, reuse the same text and leave the same pieces are the same
    // reuse; of each such group the last one saved stays.
    const std::size_t total = saved.cuts.size();
    std::vector<std::string> dupText(total);
    std::vector<std::vector<std::string>> rest(total);
    for (std::size_t k = 0; k < total; ++k) {
        const std::uint64_t a = saved.start[k];
        const std::uint64_t b = saved.end[k];
        dupText[k] = record.seq.substr(a, b - a + 1);
        rest[k] = restTexts(record, saved.cuts[k], a, b);
    }
    std::map<std::tuple<std::size_t, std::string, std::vector<std::string>>, std::size_t> last;
    for (std::size_t k = 0; k < total; ++k) last[{saved.cuts[k].size(), dupText[k], rest[k]}] = k;
    std::vector<FILTERED_UNIT> units;
    for (std::size_t k = 0; k < total; ++k) {
        if (last[{saved.cuts[k].size(), dupText[k], rest[k]}] != k) continue;
        units.push_back({std::move(dupText[k]), saved.cuts[k], saved.start[k], saved.end[k]});
    }
    return units;
}

}  // namespace motifloom
