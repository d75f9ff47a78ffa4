#include "index_GREEDY.h"

#include <algorithm>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace motifloom {

namespace {

using Symbol = std::uint32_t;
constexpr Symbol kGap = UINT32_MAX;  // between targets: no pair spans it

std::uint64_t pairKey(Symbol a, Symbol b) { return (static_cast<std::uint64_t>(a) << 32) | b; }

struct Rule {
    Symbol left;
    Symbol right;
    std::uint64_t length;
};

std::uint64_t lengthOf(const std::vector<Rule>& rules, Symbol s) {
    return s < 256 ? 1 : rules[s - 256].length;
}

// What the pairings hold, as they go: the sequence and its links, the maps, the pieces made.
template <typename Map>
std::uint64_t mapBytes(const Map& m) {
    return m.size() * hashNodeBytes<typename Map::value_type>() + bucketBytes(m);
}

// A map from pairs of symbols to `Value`, open and flat: a round of pairing looks up every pair of
// the sequence, and a node-based map took half the time on ten million bytes with its allocations.
// absl::flat_hash_map in its place held a sixth less but took 5 to 10% longer (10^6 and 10^7 bytes).
template <typename Value>
class PairMap {
public:
    // Holds its table against `ctx`'s budget, the old one with the new while it grows.
    explicit PairMap(RunContext& ctx) : held_(ctx) {}

    // The value of `key`, made `Value{}` when it had none.
    Value& operator[](std::uint64_t key) {
        if (2 * (size_ + 1) > keys_.size()) grow();
        std::size_t slot = slotOf(key);
        for (; keys_[slot] != kFree; slot = (slot + 1) & (keys_.size() - 1)) {
            if (keys_[slot] == key) return values_[slot];
        }
        keys_[slot] = key;
        ++size_;
        return values_[slot] = Value{};
    }
    void clear() {
        std::fill(keys_.begin(), keys_.end(), kFree);
        size_ = 0;
    }

private:
    static constexpr std::uint64_t kFree = UINT64_MAX;  // no pair: it would take kGap

    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_);
    }
    void grow() {
        const std::size_t slots = std::max<std::size_t>(16, 2 * keys_.size());
        const std::uint64_t had = held_.bytes();
        held_.addWithin(blockBytes(slots * sizeof(std::uint64_t)) + blockBytes(slots * sizeof(Value)));
        std::vector<std::uint64_t> keys(slots, kFree);
        std::vector<Value> values(keys.size());
        keys.swap(keys_);
        values.swap(values_);
        shift_ = 64 - __builtin_ctzll(keys_.size());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == kFree) continue;
            std::size_t slot = slotOf(keys[k]);
            while (keys_[slot] != kFree) slot = (slot + 1) & (keys_.size() - 1);
            keys_[slot] = keys[k];
            values_[slot] = values[k];
        }
        held_.set(held_.bytes() - had);
    }

    HeldBytes held_;
    std::vector<std::uint64_t> keys_;
    std::vector<Value> values_;
    std::size_t size_ = 0;
    int shift_ = 64;
};

// Rounds that each replace every pair that repeats, the more frequent of two overlapping pairs
// first, until none repeats.
void pairAllRepeats(std::vector<Symbol>& seq, std::vector<Rule>& rules, RunContext& ctx) {
    PairMap<Symbol> ruleOf(ctx);
    PairMap<std::uint32_t> count(ctx);  // saturates: only 2 and more, and which of two is more, matter
    HeldBytes held(ctx);                // the next sequence and the pieces; the caller holds the sequence
    auto hold = [&](std::uint64_t next) {
        held.set(0);
        held.addWithin(next + heapBytes(rules));
    };
    for (;;) {
        count.clear();
        bool repeats = false;
        for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
            ctx.tick();
            if (seq[i] == kGap || seq[i + 1] == kGap) continue;
            std::uint32_t& c = count[pairKey(seq[i], seq[i + 1])];
            c += c < UINT32_MAX;
            repeats |= c >= 2;
            if ((i & 0xffff) == 0) hold(0);
        }
        if (!repeats) break;
        auto countAt = [&](std::size_t i) -> std::uint64_t {
            if (i + 1 >= seq.size() || seq[i] == kGap || seq[i + 1] == kGap) return 0;
            return count[pairKey(seq[i], seq[i + 1])];
        };
        hold(blockBytes(seq.size() * sizeof(Symbol)));
        std::vector<Symbol> next;
        next.reserve(seq.size());
        for (std::size_t i = 0; i < seq.size();) {
            ctx.tick();
            const std::uint64_t here = countAt(i);
            if (here >= 2 && here >= countAt(i + 1)) {
                Symbol& made = ruleOf[pairKey(seq[i], seq[i + 1])];
                if (made == 0) {  // bytes are never made: 0 is none yet
                    made = static_cast<Symbol>(256 + rules.size());
                    rules.push_back(
                        {seq[i], seq[i + 1], lengthOf(rules, seq[i]) + lengthOf(rules, seq[i + 1])});
                }
                next.push_back(made);
                i += 2;
            } else {
                next.push_back(seq[i]);
                ++i;
            }
            if ((i & 0xffff) < 2) hold(heapBytes(next));
        }
        next.shrink_to_fit();
        seq.swap(next);
    }
}

// Replaces one pair at a time, always one that repeats most, until none repeats. Only the counts
// of the pairs beside each replaced one change, so they are kept up to date instead of counted
// again: near-linear, where a count of every pair per round took 8 s on a million bytes.
// Counts include overlapping occurrences ("aaa" holds "aa" twice); a pair whose occurrences
// turn out to overlap too much to repeat is passed over until its count rises.
class FREQUENT_PAIRING {
public:
    using Link = std::uint32_t;  // a position; the sequence is held to 2^32 - 1 symbols
    static constexpr Link kNone = UINT32_MAX;
    static constexpr Symbol kGone = kGap - 1;  // a position merged into the one before it
    struct Occurrences {
        std::uint64_t count = 0;   // present in the sequence now
        std::uint64_t queued = 0;  // the count its entry in the queue says, at least `count`
        std::vector<Link> at;      // where they start; some may be gone since
    };

    FREQUENT_PAIRING(std::vector<Symbol>& seq, std::vector<Rule>& rules, TIES ties, RunContext& ctx)
        : seq_(seq),
          rules_(rules),
          ctx_(ctx),
          swapped_(ties == TIES::NEWEST_RIGHT || ties == TIES::OLDEST_RIGHT),
          inverted_(ties == TIES::OLDEST_LEFT || ties == TIES::OLDEST_RIGHT),
          held_(ctx) {
        if (seq.size() >= kNone) throw std::length_error("greedy: layout too long");
        size_ = static_cast<Link>(seq.size());
        held_.addWithin(2 * blockBytes(std::uint64_t{size_} * sizeof(Link)));
        next_.resize(size_);
        prev_.resize(size_);
        for (Link i = 0; i < size_; ++i) {
            next_[i] = i + 1 < size_ ? i + 1 : kNone;
            prev_[i] = i > 0 ? i - 1 : kNone;
        }
        linkBytes_ = held_.bytes();
    }

    void countEveryPair() {
        for (Link i = 0; i < size_; ++i) {
            tick();
            gained(i, false);
        }
        for (auto& [key, o] : pairs_) queue(key, o);
    }

    // The pair that repeats most, off the queue, and its occurrences; null when none is left.
    Occurrences* popMostFrequent(std::uint64_t& key) {
        while (!byCount_.empty()) {
            tick();
            const auto [count, rank] = byCount_.top();
            key = unranked(rank);
            byCount_.pop();
            const auto it = pairs_.find(key);
            if (it == pairs_.end() || it->second.queued != count) continue;  // passed over
            if (it->second.count < count) {
                queue(key, it->second);
                continue;
            }
            it->second.queued = 0;
            return &it->second;
        }
        return nullptr;
    }

    // The places the pair is listed at, once each, in order; the list is left empty.
    static std::vector<Link> listed(Occurrences& o) {
        std::vector<Link> at = std::move(o.at);
        o.at.clear();
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        return at;
    }

    // Occurrences that do not overlap, taken from the left.
    std::vector<Link> nonOverlapping(std::uint64_t key, const std::vector<Link>& at) {
        std::vector<Link> taken;
        for (Link i : at) {
            tick();
            if (present(key, i) && (taken.empty() || next_[taken.back()] != i)) taken.push_back(i);
        }
        return taken;
    }

    // Overlaps only ("aaa"): left alone until its count rises.
    void passOver(std::uint64_t key, Occurrences& o, const std::vector<Link>& at) {
        listBytes_ -= heapBytes(at);
        for (Link i : at) {
            if (present(key, i)) record(o, i);
        }
    }

    // A new piece in place of the pair at each of `taken`, and the pairs either side recounted.
    void replace(std::uint64_t key, const std::vector<Link>& taken) {
        const Symbol a = static_cast<Symbol>(key >> 32), b = static_cast<Symbol>(key);
        const Symbol made = static_cast<Symbol>(256 + rules_.size());
        rules_.push_back({a, b, lengthOf(rules_, a) + lengthOf(rules_, b)});
        for (Link i : taken) {
            tick();
            const Link j = next_[i];
            lost(prev_[i]);
            lost(i);
            lost(j);
            seq_[i] = made;
            seq_[j] = kGone;
            next_[i] = next_[j];
            if (next_[j] != kNone) prev_[next_[j]] = i;
            gained(prev_[i], true);
            gained(i, true);
        }
    }

    void forget(std::uint64_t key, std::vector<Link>& at) {
        dropList(at);
        dropList(pairs_.find(key)->second.at);
        pairs_.erase(key);
    }

    // The sequence as the links now read it.
    void compact() {
        held_.addWithin(heapBytes(seq_));
        std::vector<Symbol> kept;
        for (Link i = 0; i < size_; i = next_[i]) kept.push_back(seq_[i]);  // kNone ends it too
        seq_.swap(kept);
    }

private:
    bool present(std::uint64_t key, Link i) const {
        const Symbol a = static_cast<Symbol>(key >> 32), b = static_cast<Symbol>(key);
        return seq_[i] == a && next_[i] != kNone && seq_[next_[i]] == b;
    }
    bool pairStartsAt(Link i) const {
        return i != kNone && next_[i] != kNone && seq_[i] != kGap && seq_[next_[i]] != kGap;
    }
    // try_emplace where operator[] would do: the compiler inlines it into the loop, and the
    // pairing takes 6% fewer instructions.
    void gained(Link i, bool queueNow) {
        if (!pairStartsAt(i)) return;
        const std::uint64_t key = pairKey(seq_[i], seq_[next_[i]]);
        Occurrences& o = pairs_.try_emplace(key).first->second;
        record(o, i);
        if (++o.count > o.queued && queueNow) queue(key, o);
    }
    void lost(Link i) {
        if (!pairStartsAt(i)) return;
        --pairs_.try_emplace(pairKey(seq_[i], seq_[next_[i]])).first->second.count;
    }
    void queue(std::uint64_t key, Occurrences& o) {
        o.queued = o.count >= 2 ? o.count : 0;
        if (o.queued > 0) byCount_.emplace(o.count, ranked(key));
    }
    // The queue takes the largest first: ties go by the pair's key, or its halves swapped,
    // either as they are or inverted (a swap, or an inversion, undoes itself).
    std::uint64_t ranked(std::uint64_t key) const {
        if (swapped_) key = (key << 32) | (key >> 32);
        return inverted_ ? ~key : key;
    }
    std::uint64_t unranked(std::uint64_t rank) const {
        if (inverted_) rank = ~rank;
        return swapped_ ? (rank << 32) | (rank >> 32) : rank;
    }
    void record(Occurrences& o, Link i) {
        if (o.at.size() == o.at.capacity()) {
            listBytes_ -= heapBytes(o.at);
            o.at.reserve(std::max<std::size_t>(2, 2 * o.at.size()));
            listBytes_ += heapBytes(o.at);
        }
        o.at.push_back(i);
    }
    void dropList(std::vector<Link>& at) {
        listBytes_ -= heapBytes(at);
        std::vector<Link>().swap(at);
    }
    void tick() {
        ctx_.tick();
        if ((++steps_ & 0xffff) == 0) hold();
    }
    // Held: the links, the map and its lists (by what they hold, in the allocator's blocks), the
    // queue. Counted as they change, and checked against the budget now and then.
    void hold() {
        held_.set(0);
        held_.addWithin(linkBytes_ + listBytes_ + mapBytes(pairs_) +
                        byCount_.size() * 2 * sizeof(std::uint64_t) + heapBytes(rules_));
    }

    std::vector<Symbol>& seq_;
    std::vector<Rule>& rules_;
    RunContext& ctx_;
    const bool swapped_, inverted_;
    Link size_ = 0;
    std::unordered_map<std::uint64_t, Occurrences> pairs_;
    // (count, pair): an entry per pair that may repeat, and older ones, passed over, that no longer
    // say its `queued`. A count that falls leaves its entry too high, to be put right when it
    // comes up: only rises add entries.
    std::priority_queue<std::pair<std::uint64_t, std::uint64_t>> byCount_;
    HeldBytes held_;
    std::vector<Link> next_, prev_;
    std::uint64_t linkBytes_ = 0, listBytes_ = 0, steps_ = 0;
};

void pairMostFrequent(std::vector<Symbol>& seq, std::vector<Rule>& rules, TIES ties, RunContext& ctx) {
    FREQUENT_PAIRING pairing(seq, rules, ties, ctx);
    pairing.countEveryPair();
    std::uint64_t key = 0;
    while (FREQUENT_PAIRING::Occurrences* o = pairing.popMostFrequent(key)) {
        std::vector<FREQUENT_PAIRING::Link> at = FREQUENT_PAIRING::listed(*o);
        const std::vector<FREQUENT_PAIRING::Link> taken = pairing.nonOverlapping(key, at);
        if (taken.size() < 2) {
            pairing.passOver(key, *o, at);
            continue;
        }
        pairing.replace(key, taken);
        pairing.forget(key, at);
    }
    pairing.compact();
}

// The targets as symbols, bytes first, each ended by kGap. A target equal to an earlier one is
// taken whole and never paired: `sameAs` gives the earlier one.
std::vector<Symbol> symbolsOf(const LAYOUT& layout, std::vector<std::uint64_t>& sameAs) {
    const std::string& text = layout.text;
    const std::uint64_t laid = layout.offset.size() - 1;
    std::vector<Symbol> seq;
    seq.reserve(text.size() + laid);
    std::unordered_map<std::string_view, std::uint64_t> firstEqual;
    sameAs.assign(laid, kNoSource);
    for (std::uint64_t t = 0; t < laid; ++t) {
        const std::uint64_t a = layout.offset[t], b = layout.offset[t + 1];
        const auto [it, added] = firstEqual.emplace(std::string_view(text).substr(a, b - a), t);
        if (!added) {
            sameAs[t] = it->second;
            continue;
        }
        for (std::uint64_t i = a; i < b; ++i) seq.push_back(static_cast<unsigned char>(text[i]));
        seq.push_back(kGap);
    }
    return seq;
}

// Expand each piece at its first occurrence only; later ones are reuses of it. Each expansion
// adds one phrase.
PARSE parseOfPieces(const LAYOUT& layout, const std::vector<Symbol>& seq, const std::vector<Rule>& rules,
                    const std::vector<std::uint64_t>& sameAs, RunContext& ctx) {
    HeldBytes held(ctx);
    held.addWithin(heapBytes(rules) + blockBytes(rules.size() * sizeof(std::uint64_t)) +
                   blockBytes((seq.size() + rules.size()) * sizeof(PHRASE)));
    PARSE parse;
    parse.reserve(seq.size() + rules.size());
    std::vector<std::uint64_t> firstAt(rules.size(), kNoSource);
    std::vector<std::pair<Symbol, std::uint64_t>> stack;
    std::size_t k = 0;
    for (std::uint64_t t = 0; t + 1 < layout.offset.size(); ++t) {
        const std::uint64_t a = layout.offset[t], b = layout.offset[t + 1];
        if (sameAs[t] != kNoSource) {
            parse.push_back({a, b, layout.offset[sameAs[t]]});
            continue;
        }
        std::uint64_t pos = a;
        for (; seq[k] != kGap; ++k) {
            stack.emplace_back(seq[k], pos);
            pos += lengthOf(rules, seq[k]);
            while (!stack.empty()) {
                ctx.tick();
                const auto [s, at] = stack.back();
                stack.pop_back();
                if (s < 256) {
                    parse.push_back({at, at + 1, kNoSource});
                } else if (firstAt[s - 256] != kNoSource) {
                    parse.push_back({at, at + rules[s - 256].length, firstAt[s - 256]});
                } else {
                    firstAt[s - 256] = at;
                    const Rule& r = rules[s - 256];
                    stack.emplace_back(r.right, at + lengthOf(rules, r.left));
                    stack.emplace_back(r.left, at);
                }
            }
        }
        ++k;
    }
    return parse;
}

}  // namespace

PARSE greedyParse(const LAYOUT& layout, RunContext& ctx, PAIRING pairing, TIES ties) {
    // Held for as long as the pairing runs: the sequence only shrinks.
    HeldBytes seqHeld(ctx);
    seqHeld.addWithin(blockBytes((layout.text.size() + layout.offset.size() - 1) * sizeof(Symbol)));
    std::vector<std::uint64_t> sameAs;
    std::vector<Symbol> seq = symbolsOf(layout, sameAs);
    std::vector<Rule> rules;  // symbol 256 + r
    if (pairing == PAIRING::MOST_FREQUENT) {
        pairMostFrequent(seq, rules, ties, ctx);
    } else {
        pairAllRepeats(seq, rules, ctx);
    }
    return parseOfPieces(layout, seq, rules, sameAs, ctx);
}

void improveGreedyParse(const LAYOUT& layout, RunContext& ctx, PARSE& best, std::size_t everyOrderUpTo) {
    for (const TIES ties : {TIES::NEWEST_LEFT, TIES::OLDEST_LEFT, TIES::NEWEST_RIGHT, TIES::OLDEST_RIGHT}) {
        if (ties != TIES::NEWEST_LEFT && layout.text.size() > everyOrderUpTo) break;
        PARSE parse = greedyParse(layout, ctx, PAIRING::MOST_FREQUENT, ties);
        if (best.empty() || parse.size() < best.size()) best = std::move(parse);
    }
}

void bestGreedyParse(const LAYOUT& layout, RunContext& ctx, PARSE& best, std::size_t everyOrderUpTo) {
    PARSE first = greedyParse(layout, ctx);
    if (best.empty() || first.size() < best.size()) best = std::move(first);
    improveGreedyParse(layout, ctx, best, everyOrderUpTo);
}

}  // namespace motifloom
