#include "index_LOWER.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace motifloom {

namespace {

// The automaton of every substring of what was added so far; a separator between targets (a
// symbol of its own, never read) keeps matches inside one target.
class SubstringAutomaton {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit SubstringAutomaton(std::size_t symbols) {
        if (symbols >= (std::size_t{1} << 30)) throw std::length_error("copyParse: layout too long");
        states_.reserve(2 * symbols + 2);
        edges_.reserve(3 * symbols + 2);
        states_.push_back({0, kNone, 0, kNone});
    }

    std::uint32_t root() const { return 0; }

    std::uint32_t next(std::uint32_t state, std::uint32_t symbol) const {
        for (std::uint32_t e = states_[state].head; e != kNone; e = edges_[e].next) {
            if (edges_[e].symbol == symbol) return edges_[e].to;
        }
        return kNone;
    }

    // Where the first occurrence of the state's texts ends (the position of its last symbol).
    std::uint64_t firstEnd(std::uint32_t state) const { return states_[state].firstEnd; }

    void add(std::uint32_t symbol, std::uint64_t position) {
        const std::uint32_t cur = newState(states_[last_].length + 1, position);
        std::uint32_t p = last_;
        while (p != kNone && next(p, symbol) == kNone) {
            addEdge(p, symbol, cur);
            p = states_[p].link;
        }
        if (p == kNone) {
            states_[cur].link = 0;
        } else {
            const std::uint32_t q = next(p, symbol);
            if (states_[p].length + 1 == states_[q].length) {
                states_[cur].link = q;
            } else {
                const std::uint32_t clone = newState(states_[p].length + 1, states_[q].firstEnd);
                for (std::uint32_t e = states_[q].head; e != kNone; e = edges_[e].next)
                    addEdge(clone, edges_[e].symbol, edges_[e].to);
                states_[clone].link = states_[q].link;
                for (; p != kNone && next(p, symbol) == q; p = states_[p].link) setEdge(p, symbol, clone);
                states_[q].link = clone;
                states_[cur].link = clone;
            }
        }
        last_ = cur;
    }

private:
    struct State {
        std::uint32_t length;
        std::uint32_t link;
        std::uint64_t firstEnd;
        std::uint32_t head;
    };
    struct Edge {
        std::uint32_t symbol;
        std::uint32_t to;
        std::uint32_t next;
    };

    std::uint32_t newState(std::uint32_t length, std::uint64_t firstEnd) {
        states_.push_back({length, kNone, firstEnd, kNone});
        return static_cast<std::uint32_t>(states_.size() - 1);
    }
    void addEdge(std::uint32_t from, std::uint32_t symbol, std::uint32_t to) {
        edges_.push_back({symbol, to, states_[from].head});
        states_[from].head = static_cast<std::uint32_t>(edges_.size() - 1);
    }
    void setEdge(std::uint32_t from, std::uint32_t symbol, std::uint32_t to) {
        for (std::uint32_t e = states_[from].head; e != kNone; e = edges_[e].next) {
            if (edges_[e].symbol == symbol) edges_[e].to = to;
        }
    }

    std::vector<State> states_;
    std::vector<Edge> edges_;
    std::uint32_t last_ = 0;
};

// The same targets, each read backwards, in the given order of laid targets.
LAYOUT rearranged(const LAYOUT& layout, bool backwards, bool reverseOrder) {
    const std::size_t laid = layout.target.size();
    std::vector<std::string> targets;
    targets.reserve(laid);
    for (std::size_t k = 0; k < laid; ++k) {
        const std::size_t t = reverseOrder ? laid - 1 - k : k;
        std::string text = layout.text.substr(layout.offset[t], layout.offset[t + 1] - layout.offset[t]);
        if (backwards) std::reverse(text.begin(), text.end());
        targets.push_back(std::move(text));
    }
    return LAYOUT(targets);
}

}  // namespace

PARSE copyParse(const LAYOUT& layout, RunContext& ctx) {
    const std::string& text = layout.text;
    const std::size_t laid = layout.offset.size() - 1;
    SubstringAutomaton automaton(text.size() + laid);
    PARSE parse;
    for (std::size_t t = 0; t < laid; ++t) {
        const std::uint64_t end = layout.offset[t + 1];
        for (std::uint64_t i = layout.offset[t]; i < end;) {
            std::uint32_t state = automaton.root();
            std::uint64_t length = 0;
            while (i + length < end) {
                ctx.tick();
                const std::uint32_t to = automaton.next(state, static_cast<unsigned char>(text[i + length]));
                if (to == SubstringAutomaton::kNone) break;
                state = to;
                ++length;
            }
            if (length < 2) {
                parse.push_back({i, i + 1, kNoSource});
                length = 1;
            } else {
                parse.push_back({i, i + length, automaton.firstEnd(state) + 1 - length});
            }
            for (std::uint64_t k = i; k < i + length; ++k) {
                ctx.tick();
                automaton.add(static_cast<unsigned char>(text[k]), k);
            }
            i += length;
        }
        automaton.add(static_cast<std::uint32_t>(256 + t), end);
    }
    return parse;
}

std::vector<std::uint64_t> earlierCopyLengths(const LAYOUT& layout, RunContext& ctx) {
    const std::string& text = layout.text;
    const std::size_t laid = layout.offset.size() - 1;
    SubstringAutomaton automaton(text.size() + laid);
    std::vector<std::uint64_t> length(text.size(), 0);
    for (std::size_t t = 0; t < laid; ++t) {
        const std::uint64_t end = layout.offset[t + 1];
        for (std::uint64_t i = layout.offset[t]; i < end; ++i) {
            std::uint32_t state = automaton.root();
            std::uint64_t& l = length[i];
            while (i + l < end) {
                ctx.tick();
                state = automaton.next(state, static_cast<unsigned char>(text[i + l]));
                if (state == SubstringAutomaton::kNone) break;
                ++l;
            }
            automaton.add(static_cast<unsigned char>(text[i]), i);
        }
        automaton.add(static_cast<std::uint32_t>(256 + t), end);
    }
    return length;
}

std::uint64_t copyLowerBound(const LAYOUT& layout, RunContext& ctx) {
    const std::uint64_t laid = layout.target.size();
    std::uint64_t phrases = 0;
    for (const bool backwards : {false, true}) {
        for (const bool reverseOrder : {false, true}) {
            if (reverseOrder && laid < 2) continue;
            LAYOUT other;
            if (backwards || reverseOrder) other = rearranged(layout, backwards, reverseOrder);
            const LAYOUT& order = (backwards || reverseOrder) ? other : layout;
            phrases = std::max<std::uint64_t>(phrases, copyParse(order, ctx).size());
        }
    }
    return phrases - laid;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> uncopiedSpans(const LAYOUT& layout, RunContext& ctx) {
    const std::uint64_t n = layout.text.size();
    const std::vector<std::uint64_t> copyLength = earlierCopyLengths(layout, ctx);
    std::vector<char> boundary(n + 1, 0);
    for (std::uint64_t o : layout.offset) boundary[o] = 1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    // The copy parse takes the longest copy at each step; copies stop at a target's end.
    for (std::uint64_t start = 0, end = 0; start < n; start = end) {
        end = start + std::max<std::uint64_t>(1, copyLength[start]);
        if (boundary[end]) continue;   // a target's last phrase
        std::uint64_t from = end - 1;  // text[from, end] occurs nowhere before
        while (copyLength[from] >= end + 1 - from) --from;
        spans.emplace_back(from, end);
    }
    return spans;
}

}  // namespace motifloom
