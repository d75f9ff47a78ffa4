#include "index_GREEDY.h"

#include <algorithm>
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

}  // namespace

PARSE greedyParse(const LAYOUT& layout, RunContext& ctx, PAIRING pairing) {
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
    std::unordered_map<std::uint64_t, Symbol> ruleOf;
    std::unordered_map<std::uint64_t, std::uint64_t> count;
    auto lengthOf = [&](Symbol s) -> std::uint64_t { return s < 256 ? 1 : rules[s - 256].length; };
    for (;;) {
        count.clear();
        bool repeats = false;
        for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
            ctx.tick();
            if (seq[i] == kGap || seq[i + 1] == kGap) continue;
            repeats |= ++count[pairKey(seq[i], seq[i + 1])] >= 2;
        }
        if (!repeats) break;
        std::uint64_t need = 2;
        if (pairing == PAIRING::MOST_FREQUENT) {
            for (const auto& [pair, times] : count) need = std::max(need, times);
        }
        auto countAt = [&](std::size_t i) -> std::uint64_t {
            if (i + 1 >= seq.size() || seq[i] == kGap || seq[i + 1] == kGap) return 0;
            return count[pairKey(seq[i], seq[i + 1])];
        };
        std::vector<Symbol> next;
        next.reserve(seq.size());
        for (std::size_t i = 0; i < seq.size();) {
            ctx.tick();
            const std::uint64_t here = countAt(i);
            if (here >= need && here >= countAt(i + 1)) {
                const std::uint64_t key = pairKey(seq[i], seq[i + 1]);
                auto [it, added] = ruleOf.emplace(key, static_cast<Symbol>(256 + rules.size()));
                if (added) rules.push_back({seq[i], seq[i + 1], lengthOf(seq[i]) + lengthOf(seq[i + 1])});
                next.push_back(it->second);
                i += 2;
            } else {
                next.push_back(seq[i]);
                ++i;
            }
        }
        seq.swap(next);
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
            pos += lengthOf(seq[k]);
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
                    stack.emplace_back(r.right, at + lengthOf(r.left));
                    stack.emplace_back(r.left, at);
                }
            }
        }
        ++k;
    }
    return parse;
}

}  // namespace motifloom
