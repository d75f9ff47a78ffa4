#include "depthFirst.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <stack>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "depthFirst_CASHING.h"

namespace motifloom {

namespace {

using Pieces = std::vector<std::string_view>;

// The segments left once `unit` is reused in `rna`, as views into its text, sorted. `cuts` is
// scratch space. Rejects a unit that does not fit the record instead of reading out of bounds.
void piecesAfter(const FILTERED_UNIT& unit, const RNA& rna, std::vector<std::uint64_t>& cuts, Pieces& out) {
    const std::uint64_t n = rna.seq.size();
    if (rna.startOf.size() != n || rna.endOf.size() != n) {
        throw std::invalid_argument("renewRNA: inconsistent record");
    }
    if (unit.dupStart > unit.dupEnd || unit.dupEnd >= n) {
        throw std::invalid_argument("renewRNA: occurrence outside the record");
    }
    cuts.assign(unit.cuts.begin(), unit.cuts.end());
    std::sort(cuts.begin(), cuts.end());
    if (!cuts.empty() && cuts.back() >= n) throw std::invalid_argument("renewRNA: cut outside the record");
    out.clear();
    bool found = false;
    std::size_t next = 0;
    for (std::uint64_t from = 0; from < n;) {
        const std::uint64_t end = rna.endOf[from];
        if (end < from || end >= n) throw std::invalid_argument("renewRNA: inconsistent record");
        while (from <= end) {
            while (next < cuts.size() && cuts[next] < from) ++next;
            const std::uint64_t to = next < cuts.size() && cuts[next] < end ? cuts[next] : end;
            if (from == unit.dupStart && to == unit.dupEnd) {
                found = true;
            } else if (to > from) {
                out.emplace_back(rna.seq.data() + from, to - from + 1);
            }
            from = to + 1;
        }
    }
    if (!found) throw std::invalid_argument("renewRNA: occurrence is not one segment after the cuts");
    std::sort(out.begin(), out.end());
}

// The record of sorted pieces of two bytes or more, as RNA's constructor builds it.
RNA recordOf(const Pieces& pieces) {
    RNA rna;
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    rna.seq.reserve(total);
    rna.starts.reserve(pieces.size());
    rna.startOf.resize(total);
    rna.endOf.resize(total);
    for (std::string_view piece : pieces) {
        const std::uint64_t start = rna.seq.size();
        const std::uint64_t end = start + piece.size() - 1;
        rna.starts.push_back(start);
        rna.seq.append(piece);
        std::fill(rna.startOf.begin() + static_cast<std::ptrdiff_t>(start),
                  rna.startOf.begin() + static_cast<std::ptrdiff_t>(end) + 1, start);
        std::fill(rna.endOf.begin() + static_cast<std::ptrdiff_t>(start),
                  rna.endOf.begin() + static_cast<std::ptrdiff_t>(end) + 1, end);
    }
    return rna;
}

Pieces segmentsOf(const RNA& rna) {
    Pieces segments;
    segments.reserve(rna.starts.size());
    for (std::uint64_t s : rna.starts) segments.emplace_back(rna.seq.data() + s, rna.endOf[s] - s + 1);
    return segments;
}

// Marks the adjacent byte pairs seen since the last reset. Called for every node: a bit per pair
// keeps the table small enough to stay in cache, and a reset clears only the bits set.
class PairMarks {
public:
    void reset() {
        for (std::uint16_t pair : set_) bits_[pair >> 6] = 0;
        set_.clear();
    }
    // Marks the adjacent pairs of `text`; returns how many were new since the last reset.
    std::uint64_t markPairs(std::string_view text) {
        std::uint64_t fresh = 0;
        for (std::size_t q = 0; q + 1 < text.size(); ++q) {
            const auto pair = static_cast<std::uint16_t>(static_cast<unsigned char>(text[q]) << 8 |
                                                         static_cast<unsigned char>(text[q + 1]));
            std::uint64_t& word = bits_[pair >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
            if ((word & bit) != 0) continue;
            word |= bit;
            set_.push_back(pair);
            ++fresh;
        }
        return fresh;
    }

private:
    std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>((1U << 16) / 64, 0);
    std::vector<std::uint16_t> set_;
};

// The fewest joins that build a text of `length` bytes: each join at most doubles a length.
std::uint64_t fewestJoins(std::uint64_t length) {
    std::uint64_t joins = 0;
    while ((std::uint64_t{1} << joins) < length) ++joins;
    return joins;
}

// Lengths of shortest addition chains, found once each. The lengths of the distinct texts built on
// the way to a text of n bytes, with 1, form an addition chain for n, so a text of n bytes takes
// at least that many joins.
class ChainLengths {
public:
    std::uint64_t of(std::uint64_t n) {
        if (n > kLargest) return fewestJoins(n);
        if (known_.size() <= n) known_.resize(n + 1, kUnknown);
        if (known_[n] == kUnknown) known_[n] = shortest(n);
        return known_[n];
    }

private:
    // Star chains, where each element adds one before it to the last, are as short as any chain
    // for every n below 12509, so searching them alone is exact here.
    static constexpr std::uint64_t kLargest = 256;
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

    std::uint64_t shortest(std::uint64_t n) {
        for (std::uint64_t steps = fewestJoins(n);; ++steps) {
            chain_.assign(1, 1);
            if (reaches(n, steps)) return steps;
        }
    }

    bool reaches(std::uint64_t n, std::uint64_t steps) {
        const std::uint64_t last = chain_.back();
        if (last == n) return true;
        if (steps == 0 || (last << steps) < n) return false;
        for (std::size_t i = chain_.size(); i-- > 0;) {
            const std::uint64_t next = last + chain_[i];
            if (next > n) continue;
            chain_.push_back(next);
            if (reaches(n, steps - 1)) return true;
            chain_.pop_back();
        }
        return false;
    }

    std::vector<std::uint64_t> known_;
    std::vector<std::uint64_t> chain_;
};

// What the lower bound keeps between calls.
struct BoundScratch {
    PairMarks marks;
    ChainLengths chains;
};

// Over sorted segments; see lowerBound. Stops early, with a smaller bound, once the bound reaches
// `enough`.
std::uint64_t lowerBoundOf(const Pieces& segments, BoundScratch& scratch,
                           std::uint64_t enough = std::numeric_limits<std::uint64_t>::max()) {
    PairMarks& marks = scratch.marks;
    marks.reset();
    std::uint64_t pairs = 0;
    std::uint64_t chain = 0;
    std::uint64_t distinct = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const std::string_view seg = segments[k];
        pairs += marks.markPairs(seg);
        chain = std::max(chain, scratch.chains.of(seg.size()));
        // Each distinct segment is the result of a join of its own.
        if (k == 0 || segments[k - 1] != seg) ++distinct;
    }
    const std::uint64_t simple = std::max({pairs, chain, distinct});
    if (simple >= enough) return simple;
    // Split the joins into those whose results lie inside one segment T and the rest. The first
    // are at least the shortest addition chain for |T|, and at least the distinct pairs inside T,
    // each the junction of one of them. The rest make every other distinct segment that does not
    // lie inside T, one join each, and every pair that does not occur in T, one junction each.
    std::uint64_t around = 0;
    for (std::size_t t = 0; t < segments.size(); ++t) {
        const std::string_view inner = segments[t];
        if (t > 0 && segments[t - 1] == inner) continue;
        marks.reset();
        const std::uint64_t innerPairs = marks.markPairs(inner);
        const std::uint64_t within = std::max(scratch.chains.of(inner.size()), innerPairs);
        std::uint64_t outside = 0;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (k == t || (k > 0 && segments[k - 1] == segments[k])) continue;
            if (segments[k].size() > inner.size() || inner.find(segments[k]) == std::string_view::npos)
                ++outside;
        }
        around = std::max(around, within + std::max(outside, pairs - innerPairs));
        if (around >= enough) break;
    }
    return std::max(simple, around);
}

}  // namespace

RNA renewRNA(const FILTERED_UNIT& unit, const RNA& rna) {
    std::vector<std::uint64_t> cuts;
    Pieces pieces;
    piecesAfter(unit, rna, cuts, pieces);
    return recordOf(pieces);
}

bool isPathEquiv(const std::vector<FILTERED_UNIT>& a, const std::vector<FILTERED_UNIT>& b) {
    if (a.size() != b.size()) return false;
    std::vector<bool> taken(b.size(), false);
    for (const FILTERED_UNIT& unit : a) {
        bool matched = false;
        for (std::size_t i = 0; i < b.size() && !matched; ++i) {
            if (!taken[i] && b[i].dupStr == unit.dupStr) taken[i] = matched = true;
        }
        if (!matched) return false;
    }
    return true;
}

std::uint64_t lowerBound(const RNA& rna) {
    BoundScratch scratch;
    return lowerBoundOf(segmentsOf(rna), scratch);
}

std::string dupLookupTabRNA_key(const IDSTACK& s) {
    const std::size_t m = s.levels.size();
    if (m == 1) return "initial_level";
    if (m == 0) return s.idStr;
    std::size_t commas = 0;
    for (std::size_t k = 0; k < s.idStr.size(); ++k) {
        if (s.idStr[k] == ',' && ++commas == m - 1) return s.idStr.substr(0, k + 1);
    }
    return s.idStr;
}

std::uint64_t idSK_size(const std::string& id) {
    return static_cast<std::uint64_t>(std::count(id.begin(), id.end(), ','));
}

namespace {

const char* const kRootKey = "initial_level";

std::string childId(const std::string& parent, std::size_t index) {
    if (index > 2147483647U) throw std::length_error("depthFirstSearch: too many duplicates at one level");
    return parent + std::to_string(index) + ",";
}

std::string ancestorId(const std::vector<int>& levels, std::uint64_t depth) {
    std::string id;
    for (std::uint64_t k = 0; k < depth; ++k) id += std::to_string(levels[k]) + ",";
    return id;
}

std::vector<ONE_PATH> toPaths(const RNA& record, const std::vector<std::vector<FILTERED_UNIT>>& bestPaths) {
    std::vector<ONE_PATH> result;
    for (const auto& path : bestPaths) {
        ONE_PATH one;
        std::uint64_t saving = 0;
        for (const FILTERED_UNIT& unit : path) {
            saving += unit.dupStr.size() - 1;
            const auto known = std::find(one.dupStrs.begin(), one.dupStrs.end(), unit.dupStr);
            if (known != one.dupStrs.end()) {
                ++one.dupCounts[static_cast<std::size_t>(known - one.dupStrs.begin())];
            } else {
                one.dupStrs.push_back(unit.dupStr);
                one.dupCounts.push_back(1);
            }
        }
        one.assemblyIndex = upperBound(record) - saving;
        one.plan = planOf(record, path);
        result.push_back(std::move(one));
    }
    return result;
}

}  // namespace

std::vector<ONE_PATH> depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                                       std::uint64_t shortLen) {
    RunContext ctx;
    return depthFirstSearch(record, capacity, batch, shortLen, ctx).paths;
}

SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, RunContext& ctx) {
    const FilterFn plain = [](const RNA& rna, RunContext& c) { return filter(rna, c); };
    return depthFirstSearch(record, capacity, batch, shortLen, plain, ctx);
}

namespace {

// The most that a state can still save: its joins without reuse less a lower bound on its index.
std::uint64_t maxSaving(const RNA& rna, BoundScratch& scratch) {
    const std::uint64_t bound = lowerBoundOf(segmentsOf(rna), scratch);
    const std::uint64_t upper = upperBound(rna);
    return upper > bound ? upper - bound : 0;
}

// The node-by-node walk, with level identifiers and per-level tables, that every other mode
// must agree with line for line.
SearchResult plainSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                         std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx) {
    std::vector<std::vector<FILTERED_UNIT>> bestPaths;
    std::uint64_t bestSave = 0;
    BoundScratch boundScratch;
    try {
        IDSTACK current;
        const std::vector<FILTERED_UNIT> rootList = filterFn(record, ctx);
        if (rootList.empty()) return {};

        std::stack<FILTERED_UNIT> pendingUnits;
        std::stack<std::string> pendingIds;
        std::stack<std::uint64_t> pendingSaves;
        std::unordered_map<std::string, RNA> dupLookupTabRNA;
        std::unordered_map<std::string, FILTERED_UNIT> dupLookupTabUnit;
        dupLookupTabRNA.emplace(kRootKey, record);

        auto pushChildren = [&](const std::vector<FILTERED_UNIT>& units, const std::string& parentId,
                                std::uint64_t parentSave) {
            for (std::size_t n = units.size(); n-- > 0;) {
                const FILTERED_UNIT& unit = units[n];
                std::string id = childId(parentId, n);
                pendingUnits.push(unit);
                pendingSaves.push(parentSave + (unit.dupEnd - unit.dupStart));
                dupLookupTabUnit[id] = unit;
                pendingIds.push(std::move(id));
            }
        };
        pushChildren(rootList, "", 0);

        CASHING cache(capacity, batch, shortLen);
        std::vector<FILTERED_UNIT> curPath;

        // A node that is not expanded, as an end state or as one that cannot reach the best
        // saving, gives up its own unit and those of the ancestors that nothing pending needs.
        auto trim = [&] {
            dupLookupTabUnit.erase(current.idStr);
            if (pendingIds.empty()) return;
            const std::uint64_t next = idSK_size(pendingIds.top());
            for (std::uint64_t m = next; m < current.depth; ++m) {
                const std::string ancestor = ancestorId(current.levels, m);
                dupLookupTabUnit.erase(ancestor);
                dupLookupTabRNA.erase(ancestor);
            }
        };

        while (!pendingIds.empty()) {
            ctx.tick();
            ++ctx.stats.nodes;
            current.renew(pendingIds.top());
            const RNA child = renewRNA(pendingUnits.top(), dupLookupTabRNA.at(dupLookupTabRNA_key(current)));
            pendingIds.pop();
            pendingUnits.pop();
            const std::uint64_t save = pendingSaves.top();
            pendingSaves.pop();

            // Ties must still be reached, so only a node that falls short of the best is dropped.
            if (ctx.tuning.bound && save + maxSaving(child, boundScratch) < bestSave) {
                trim();
                continue;
            }

            std::vector<FILTERED_UNIT> childList = cache.find(child);
            if (cache.missed) {
                ++ctx.stats.cacheMisses;
                childList = filterFn(child, ctx);
                cache.add(child, childList);
            } else {
                ++ctx.stats.cacheHits;
            }

            if (!childList.empty()) {
                dupLookupTabRNA.emplace(current.idStr, child);
                pushChildren(childList, current.idStr, save);
                continue;
            }

            ++ctx.stats.endStates;
            curPath.clear();
            for (std::uint64_t i = 0; i < current.depth; ++i) {
                curPath.push_back(dupLookupTabUnit.at(current.from_0toi(static_cast<int>(i))));
            }
            trim();

            if (save > bestSave) {
                bestPaths.assign(1, curPath);
                bestSave = save;
            } else if (save == bestSave) {
                const bool known = std::any_of(bestPaths.begin(), bestPaths.end(),
                                               [&](const auto& kept) { return isPathEquiv(curPath, kept); });
                if (!known) bestPaths.push_back(curPath);
            }
        }
    } catch (const RunStopped&) {
        return {toPaths(record, bestPaths), false};
    }
    return {toPaths(record, bestPaths), true};
}

// ---- the search that reuses fully searched states ----
//
// What a state contributes below it does not depend on how it was reached: its best saving and
// its best suffixes (distinct by multiset, in depth-first order). The reported pathways are
// exactly the root's best suffixes, so computing each state's contribution once, in the same
// child order, reports the same lines in the same order as the node-by-node walk.

// One suffix of a pathway, shared between the states that reach it.
struct Suffix {
    std::uint32_t text;                  // interned duplicate text
    std::vector<std::uint32_t> texts;    // sorted texts of the whole suffix: its multiset
    std::shared_ptr<const Suffix> next;  // null at the end state
    FILTERED_UNIT unit;                  // as chosen: equal states share their layout, so it fits any
};
using SuffixPtr = std::shared_ptr<const Suffix>;

const std::vector<std::uint32_t>& textsOf(const SuffixPtr& s) {
    static const std::vector<std::uint32_t> none;
    return s ? s->texts : none;
}

struct Contribution {
    std::uint64_t best = 0;           // the best saving among the suffixes searched
    std::vector<SuffixPtr> suffixes;  // those with that saving
    // Everything left unsearched below the state saves less than this. The contribution is
    // exact when best reaches it.
    std::uint64_t unsearched = 0;

    bool exact() const { return best >= unsearched; }
};

struct TextTable {
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<const std::string*> texts;

    std::uint32_t intern(const std::string& text) {
        const auto found = ids.find(text);
        if (found != ids.end()) return found->second;
        const auto inserted = ids.emplace(text, static_cast<std::uint32_t>(texts.size())).first;
        texts.push_back(&inserted->first);
        return inserted->second;
    }
};

// A state's identity, its text and segment starts, as one string.
void stateKey(const Pieces& segments, std::string& key) {
    key.clear();
    auto put = [&](std::uint64_t v) {
        do {
            key += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
            v >>= 7;
        } while (v != 0);
    };
    std::uint64_t total = 0;
    for (std::string_view seg : segments) total += seg.size();
    put(total);
    for (std::string_view seg : segments) key.append(seg);
    std::uint64_t start = 0;
    for (std::string_view seg : segments) {
        put(start);
        start += seg.size();
    }
}

// What one child contributed, kept until its frame folds its children in list order.
struct Taken {
    std::size_t unit;
    std::uint32_t text;
    std::uint64_t save;
    std::shared_ptr<const Contribution> contribution;
};

struct Frame {
    RNA record;
    std::string key;
    std::vector<FILTERED_UNIT> units;
    std::vector<std::uint32_t> order;  // the order in which the units are visited
    std::size_t next = 0;              // into order
    std::uint64_t prefix = 0;          // saving from the root to this state
    std::uint32_t viaText = 0;         // the text of the unit that led here
    std::uint64_t viaSave = 0;
    Contribution found;
    std::set<std::vector<std::uint32_t>> seen;  // multisets among found.suffixes
    std::vector<Taken> taken;
};

class ReusingSearch {
public:
    ReusingSearch(std::uint64_t capacity, const FilterFn& filterFn, RunContext& ctx)
        : capacity_(capacity), filterFn_(filterFn), ctx_(ctx) {}

    SearchResult run(const RNA& record) {
        try {
            std::vector<FILTERED_UNIT> rootList = filterFn_(record, ctx_);
            if (rootList.empty()) return {};
            stateKey(segmentsOf(record), key_);
            frames_.push_back(makeFrame(record, key_, std::move(rootList), 0, 0, 0));
            while (frames_.size() > 1 || frames_.back().next < frames_.back().units.size()) step();
        } catch (const RunStopped&) {
            if (frames_.empty()) return {{}, false};
            // What was found so far, folded up to the root as if every frame were done.
            while (frames_.size() > 1) finishTop(false);
            fold(frames_.back());
            return {pathsOf(frames_.back().found), false};
        }
        fold(frames_.back());
        return {pathsOf(frames_.back().found), true};
    }

private:
    Frame makeFrame(RNA record, std::string key, std::vector<FILTERED_UNIT> units, std::uint64_t prefix,
                    std::uint32_t viaText, std::uint64_t viaSave) const {
        std::vector<std::uint32_t> order(units.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
        // Longer duplicates first: they tend to lead to the best saving, and the sooner it is
        // known, the more the bound skips. The children are still folded in list order.
        if (ctx_.tuning.longestFirst) {
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return units[a].dupEnd - units[a].dupStart > units[b].dupEnd - units[b].dupStart;
            });
        }
        return Frame{std::move(record),
                     std::move(key),
                     std::move(units),
                     std::move(order),
                     0,
                     prefix,
                     viaText,
                     viaSave,
                     {},
                     {},
                     {}};
    }

    void step() {
        ctx_.tick();
        Frame& top = frames_.back();
        if (top.next == top.units.size()) {
            finishTop(true);
            return;
        }
        const std::size_t unitIndex = top.order[top.next++];
        const FILTERED_UNIT& unit = top.units[unitIndex];
        ++ctx_.stats.nodes;
        const std::uint64_t save = unit.dupEnd - unit.dupStart;
        const std::uint64_t prefix = top.prefix + save;
        const std::uint32_t text = texts_.intern(unit.dupStr);
        // Most children are known states or bounded out: their records are never built.
        piecesAfter(unit, top.record, cuts_, pieces_);
        stateKey(pieces_, key_);

        const auto known = contributions_.find(key_);
        if (known != contributions_.end()) {
            const std::shared_ptr<const Contribution>& c = known->second;
            if (c->exact()) {
                ++ctx_.stats.cacheHits;
                take(top, unitIndex, text, save, c);
                return;
            }
            // Everything below saves less than c.unsearched: enough when that cannot reach the best.
            if (prefix + c->unsearched <= globalBest_) {
                top.found.unsearched = std::max(top.found.unsearched, save + c->unsearched);
                return;
            }
        } else if (ctx_.tuning.bound) {
            std::uint64_t upper = 0;
            for (std::string_view piece : pieces_) upper += piece.size() - 1;
            // Only whether the bound skips the child matters, so it may stop at the first value
            // that does.
            const std::uint64_t enough = prefix + upper >= globalBest_ ? prefix + upper - globalBest_ + 1 : 0;
            const std::uint64_t bound = lowerBoundOf(pieces_, boundScratch_, enough);
            const std::uint64_t most = upper > bound ? upper - bound : 0;
            if (prefix + most < globalBest_) {
                top.found.unsearched = std::max(top.found.unsearched, save + most + 1);
                return;
            }
        }

        RNA child = recordOf(pieces_);
        std::string key = key_;
        ++ctx_.stats.cacheMisses;
        std::vector<FILTERED_UNIT> units = filterFn_(child, ctx_);
        if (units.empty()) {
            ++ctx_.stats.endStates;
            auto leaf = std::make_shared<Contribution>();
            leaf->suffixes.push_back(nullptr);
            globalBest_ = std::max(globalBest_, prefix);
            remember(key, leaf);
            take(top, unitIndex, text, save, leaf);
            return;
        }
        frames_.push_back(makeFrame(std::move(child), std::move(key), std::move(units), prefix, text, save));
    }

    // Notes the contribution of a child reached through unit `unit`, of `save` and `text`.
    void take(Frame& f, std::size_t unit, std::uint32_t text, std::uint64_t save,
              std::shared_ptr<const Contribution> c) {
        f.found.unsearched = std::max(f.found.unsearched, c->exact() ? 0 : save + c->unsearched);
        if (c->suffixes.empty()) return;
        globalBest_ = std::max(globalBest_, f.prefix + save + c->best);
        f.taken.push_back({unit, text, save, std::move(c)});
    }

    // Merges the children's contributions into the frame's in list order, whatever order they
    // were visited in, so that the suffixes come out in depth-first order.
    void fold(Frame& f) {
        std::sort(f.taken.begin(), f.taken.end(),
                  [](const Taken& a, const Taken& b) { return a.unit < b.unit; });
        for (const Taken& t : f.taken) merge(f, t.text, t.save, *t.contribution, f.units[t.unit]);
        f.taken.clear();
    }

    void merge(Frame& f, std::uint32_t text, std::uint64_t save, const Contribution& c,
               const FILTERED_UNIT& unit) {
        const std::uint64_t value = save + c.best;
        if (value < f.found.best) return;
        if (value > f.found.best) {
            f.found.best = value;
            f.found.suffixes.clear();
            f.seen.clear();
        }
        for (const SuffixPtr& tail : c.suffixes) {
            std::vector<std::uint32_t> multiset = textsOf(tail);
            multiset.insert(std::upper_bound(multiset.begin(), multiset.end(), text), text);
            if (!f.seen.insert(multiset).second) continue;
            f.found.suffixes.push_back(
                std::make_shared<const Suffix>(Suffix{text, std::move(multiset), tail, unit}));
        }
    }

    void finishTop(bool complete) {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        fold(done);
        auto found = std::make_shared<const Contribution>(std::move(done.found));
        if (complete) remember(done.key, found);
        Frame& parent = frames_.back();
        take(parent, parent.order[parent.next - 1], done.viaText, done.viaSave, std::move(found));
    }

    void remember(const std::string& key, std::shared_ptr<const Contribution> c) {
        // Bounded like the result cache: forgetting only costs searching a state again.
        if (contributions_.size() >= capacity_) contributions_.clear();
        contributions_[key] = std::move(c);
    }

    // The root's best suffixes are the kept pathways.
    std::vector<ONE_PATH> pathsOf(const Contribution& root) const {
        std::vector<std::vector<FILTERED_UNIT>> paths;
        for (const SuffixPtr& head : root.suffixes) {
            std::vector<FILTERED_UNIT>& path = paths.emplace_back();
            for (const Suffix* s = head.get(); s != nullptr; s = s->next.get()) path.push_back(s->unit);
        }
        return toPaths(frames_.front().record, paths);
    }

    std::uint64_t capacity_;
    const FilterFn& filterFn_;
    RunContext& ctx_;
    TextTable texts_;
    std::unordered_map<std::string, std::shared_ptr<const Contribution>> contributions_;
    std::vector<Frame> frames_;
    std::uint64_t globalBest_ = 0;
    // Scratch space for each step.
    std::vector<std::uint64_t> cuts_;
    Pieces pieces_;
    std::string key_;
    BoundScratch boundScratch_;
};

}  // namespace

SearchResult depthFirstSearch(const RNA& record, std::uint64_t capacity, std::uint64_t batch,
                              std::uint64_t shortLen, const FilterFn& filterFn, RunContext& ctx) {
    if (!ctx.tuning.reuseStates) return plainSearch(record, capacity, batch, shortLen, filterFn, ctx);
    // What it remembers of searched states stands in for the result cache, within its capacity.
    // A state whose contribution falls short is filtered again: nearly every state is searched
    // once, so keeping every list would cost far more time and memory than the few calls again.
    ReusingSearch search(capacity, filterFn, ctx);
    return search.run(record);
}

}  // namespace motifloom
