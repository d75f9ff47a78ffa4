#include "index_GREEDY.h"

#include <algorithm>
#include <queue>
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

// Rounds that each replace every pair that repeats, the more frequent of two overlapping pairs
// first, until none repeats.
void pairAllRepeats(std::vector<Symbol>& seq, std::vector<Rule>& rules, RunContext& ctx) {
    std::unordered_map<std::uint64_t, Symbol> ruleOf;
    std::unordered_map<std::uint64_t, std::uint64_t> count;
    for (;;) {
        count.clear();
        bool repeats = false;
        for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
            ctx.tick();
            if (seq[i] == kGap || seq[i + 1] == kGap) continue;
            repeats |= ++count[pairKey(seq[i], seq[i + 1])] >= 2;
        }
        if (!repeats) break;
        auto countAt = [&](std::size_t i) -> std::uint64_t {
            if (i + 1 >= seq.size() || seq[i] == kGap || seq[i + 1] == kGap) return 0;
            return count[pairKey(seq[i], seq[i + 1])];
        };
        std::vector<Symbol> next;
        next.reserve(seq.size());
        for (std::size_t i = 0; i < seq.size();) {
            ctx.tick();
            const std::uint64_t here = countAt(i);
            if (here >= 2 && here >= countAt(i + 1)) {
                const std::uint64_t key = pairKey(seq[i], seq[i + 1]);
                auto [it, added] = ruleOf.emplace(key, static_cast<Symbol>(256 + rules.size()));
                if (added)
                    rules.push_back(
                        {seq[i], seq[i + 1], lengthOf(rules, seq[i]) + lengthOf(rules, seq[i + 1])});
                next.push_back(it->second);
                i += 2;
            } else {
                next.push_back(seq[i]);
                ++i;
            }
        }
        seq.swap(next);
    }
}

// Replaces one pair at a time, always one that repeats most, until none repeats. Only the counts
// of the pairs beside each replaced one change, so they are kept up to date instead of counted
// again: near-linear, where a count of every pair per round took 8 s on a million bytes.
// Counts include overlapping occurrences ("aaa" holds "aa" twice); a pair whose occurrences
// turn out to overlap too much to repeat is passed over until its count rises.
void pairMostFrequent(std::vector<Symbol>& seq, std::vector<Rule>& rules, TIES ties, RunContext& ctx) {
    constexpr std::size_t kNone = SIZE_MAX;
    const std::size_t size = seq.size();
    std::vector<std::size_t> next(size), prev(size);
    for (std::size_t i = 0; i < size; ++i) {
        next[i] = i + 1 < size ? i + 1 : kNone;
        prev[i] = i > 0 ? i - 1 : kNone;
    }
    struct Occurrences {
        std::uint64_t count = 0;      // present in the sequence now
        std::uint64_t queued = 0;     // the count its entry in the queue says, at least `count`
        std::vector<std::size_t> at;  // where they start; some may be gone since
    };
    std::unordered_map<std::uint64_t, Occurrences> pairs;
    pairs.reserve(size);
    // (count, pair): an entry per pair that may repeat, and older ones, passed over, that no longer
    // say its `queued`. A count that falls leaves its entry too high, to be put right when it
    // comes up: only rises add entries.
    std::priority_queue<std::pair<std::uint64_t, std::uint64_t>> byCount;
    // The queue takes the largest first: ties go by the pair's key, or its halves swapped,
    // either as they are or inverted (a swap, or an inversion, undoes itself).
    const bool swapped = ties == TIES::NEWEST_RIGHT || ties == TIES::OLDEST_RIGHT;
    const bool inverted = ties == TIES::OLDEST_LEFT || ties == TIES::OLDEST_RIGHT;
    auto ranked = [&](std::uint64_t key) {
        if (swapped) key = (key << 32) | (key >> 32);
        return inverted ? ~key : key;
    };
    auto unranked = [&](std::uint64_t rank) {
        if (inverted) rank = ~rank;
        return swapped ? (rank << 32) | (rank >> 32) : rank;
    };
    auto queue = [&](std::uint64_t key, Occurrences& o) {
        o.queued = o.count >= 2 ? o.count : 0;
        if (o.queued > 0) byCount.emplace(o.count, ranked(key));
    };
    auto pairStartsAt = [&](std::size_t i) {
        return i != kNone && next[i] != kNone && seq[i] != kGap && seq[next[i]] != kGap;
    };
    auto gained = [&](std::size_t i, bool queueNow) {
        if (!pairStartsAt(i)) return;
        const std::uint64_t key = pairKey(seq[i], seq[next[i]]);
        Occurrences& o = pairs[key];
        o.at.push_back(i);
        if (++o.count > o.queued && queueNow) queue(key, o);
    };
    auto lost = [&](std::size_t i) {
        if (!pairStartsAt(i)) return;
        --pairs[pairKey(seq[i], seq[next[i]])].count;
    };
    for (std::size_t i = 0; i < size; ++i) {
        ctx.tick();
        gained(i, false);
    }
    for (auto& [key, o] : pairs) queue(key, o);
    std::vector<char> gone(size, 0);
    while (!byCount.empty()) {
        ctx.tick();
        const auto [count, rank] = byCount.top();
        const std::uint64_t key = unranked(rank);
        byCount.pop();
        const auto it = pairs.find(key);
        if (it == pairs.end() || it->second.queued != count) continue;  // passed over
        if (it->second.count < count) {
            queue(key, it->second);
            continue;
        }
        it->second.queued = 0;
        const Symbol a = static_cast<Symbol>(key >> 32), b = static_cast<Symbol>(key);
        std::vector<std::size_t> at = std::move(it->second.at);
        it->second.at.clear();
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        auto present = [&](std::size_t i) {
            return !gone[i] && seq[i] == a && next[i] != kNone && seq[next[i]] == b;
        };
        // Occurrences that do not overlap, taken from the left.
        std::vector<std::size_t> taken;
        for (std::size_t i : at) {
            ctx.tick();
            if (present(i) && (taken.empty() || next[taken.back()] != i)) taken.push_back(i);
        }
        if (taken.size() < 2) {
            // Overlaps only ("aaa"): left alone until its count rises.
            for (std::size_t i : at) {
                if (present(i)) it->second.at.push_back(i);
            }
            continue;
        }
        const Symbol made = static_cast<Symbol>(256 + rules.size());
        rules.push_back({a, b, lengthOf(rules, a) + lengthOf(rules, b)});
        for (std::size_t i : taken) {
            ctx.tick();
            const std::size_t j = next[i];
            lost(prev[i]);
            lost(i);
            lost(j);
            seq[i] = made;
            gone[j] = 1;
            next[i] = next[j];
            if (next[j] != kNone) prev[next[j]] = i;
            gained(prev[i], true);
            gained(i, true);
        }
        pairs.erase(key);
    }
    std::vector<Symbol> kept;
    for (std::size_t i = 0; i < size; i = next[i]) kept.push_back(seq[i]);  // kNone ends it too
    seq.swap(kept);
}

}  // namespace

PARSE greedyParse(const LAYOUT& layout, RunContext& ctx, PAIRING pairing, TIES ties) {
    const std::string& text = layout.text;
    const std::uint64_t laid = layout.offset.size() - 1;
    std::vector<Symbol> seq;
    seq.reserve(text.size() + laid);
    // A target equal to an earlier one is taken whole and never paired.
    std::unordered_map<std::string, std::uint64_t> firstEqual;
    std::vector<std::uint64_t> sameAs(laid, kNoSource);
    for (std::uint64_t t = 0; t < laid; ++t) {
        const std::uint64_t a = layout.offset[t], b = layout.offset[t + 1];
        const auto [it, added] = firstEqual.emplace(text.substr(a, b - a), t);
        if (!added) {
            sameAs[t] = it->second;
            continue;
        }
        for (std::uint64_t i = a; i < b; ++i) seq.push_back(static_cast<unsigned char>(text[i]));
        seq.push_back(kGap);
    }

    std::vector<Rule> rules;  // symbol 256 + r
    if (pairing == PAIRING::MOST_FREQUENT) {
        pairMostFrequent(seq, rules, ties, ctx);
    } else {
        pairAllRepeats(seq, rules, ctx);
    }

    // Expand each piece at its first occurrence only; later ones are reuses of it.
    PARSE parse;
    parse.reserve(seq.size());
    std::vector<std::uint64_t> firstAt(rules.size(), kNoSource);
    std::vector<std::pair<Symbol, std::uint64_t>> stack;
    std::size_t k = 0;
    for (std::uint64_t t = 0; t < laid; ++t) {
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

void bestGreedyParse(const LAYOUT& layout, RunContext& ctx, PARSE& best, std::size_t everyOrderUpTo) {
    auto keep = [&](PARSE parse) {
        if (best.empty() || parse.size() < best.size()) best = std::move(parse);
    };
    keep(greedyParse(layout, ctx));
    for (const TIES ties : {TIES::NEWEST_LEFT, TIES::OLDEST_LEFT, TIES::NEWEST_RIGHT, TIES::OLDEST_RIGHT}) {
        if (ties != TIES::NEWEST_LEFT && layout.text.size() > everyOrderUpTo) break;
        keep(greedyParse(layout, ctx, PAIRING::MOST_FREQUENT, ties));
    }
}

}  // namespace motifloom
