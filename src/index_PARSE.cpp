/*
 * Lays the targets of two bytes or more end to end, builds the byte-by-byte parse, counts a
 * parse's joins, turns a parse into a plan of joins, and tallies the texts a parse reuses.
 * planOfParse checks the phrases, sorts the reused sources and the targets as nodes outer first,
 * and merges them with the phrases into one walk. A stack of open nodes and a shared stack of
 * child bounds fold each node, joining its children as a balanced tree. The overloads without a
 * context forward with a fresh RunContext.
 */
#include "index_PARSE.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace motifloom {

// Shorter targets need no joins and get no slot; e.g. targets "ab", "c", "xyz" give text "abxyz",
// target {0, 2} and offset {0, 2, 5}.
LAYOUT::LAYOUT(const std::vector<std::string>& targets) {
    for (std::uint64_t t = 0; t < targets.size(); ++t) {
        if (targets[t].size() < 2) continue;
        target.push_back(t);
        offset.push_back(text.size());
        text += targets[t];
    }
    offset.push_back(text.size());
}

PARSE byteParse(const LAYOUT& layout) {
    PARSE parse(layout.text.size());
    for (std::uint64_t i = 0; i < parse.size(); ++i) parse[i] = {i, i + 1, kNoSource};
    return parse;
}

// Each laid target is a tree over its phrases, and m leaves take m - 1 joins; offset has one entry
// more than there are laid targets. E.g. byteParse of "abxyz" above: 5 - 2 = 3.
std::uint64_t parseJoins(const LAYOUT& layout, const PARSE& parse) {
    return parse.size() - (layout.offset.size() - 1);
}

namespace {

struct Span {
    std::uint64_t start;
    std::uint64_t end;
    bool leaf;
};

// A node being folded: its span, and where its children's bounds start on the shared stack.
struct Open {
    std::uint64_t start;
    std::uint64_t end;
    std::size_t bounds;
};

}  // namespace

PLAN planOfParse(const LAYOUT& layout, const PARSE& parse) {
    RunContext unpolled;
    return planOfParse(layout, parse, unpolled);
}

PLAN planOfParse(const LAYOUT& layout, const PARSE& parse, RunContext& ctx) {
    const std::uint64_t n = layout.text.size();
    // Phrases come in order; only the nodes they reuse, and the targets, need sorting.
    std::uint64_t sources = 0;
    for (const PHRASE& p : parse) sources += p.source != kNoSource;
    HeldBytes held(ctx);
    held.addWithin(blockBytes((sources + layout.offset.size()) * sizeof(Span)) +
                   blockBytes(parse.size() * sizeof(JOIN)));
    std::vector<Span> nodes;
    nodes.reserve(sources + layout.offset.size() - 1);
    std::uint64_t at = 0;
    for (const PHRASE& p : parse) {
        ctx.tick();
        // Each phrase must start where the last ended, be non-empty and stay within the text.
        if (p.start != at || p.end <= p.start || p.end > n)
            throw std::logic_error("parse: phrases do not cover the text in order");
        at = p.end;
        if (p.source == kNoSource) {
            if (p.end - p.start != 1) throw std::logic_error("parse: a long phrase without a source");
            continue;
        }
        const std::uint64_t len = p.end - p.start;
        // A source reaching past the phrase's start overlaps it, so it is rejected even when the
        // bytes agree.
        if (p.source + len > p.start || layout.text.compare(p.source, len, layout.text, p.start, len) != 0)
            throw std::logic_error("parse: a source is not an earlier occurrence");
        nodes.push_back({p.source, p.source + len, false});
    }
    if (at != n) throw std::logic_error("parse: phrases do not cover the text");
    // Each laid target is a node too, the root of its tree.
    for (std::uint64_t t = 0; t + 1 < layout.offset.size(); ++t)
        nodes.push_back({layout.offset[t], layout.offset[t + 1], false});
    // Outer spans first; a node equal to a phrase is that phrase, reused rather than built.
    const auto outerFirst = [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end > b.end;
        // Spans equal in both bounds put the phrase before the node; the walk then visits the
        // phrase as a leaf and skips the equal node.
        return a.leaf > b.leaf;
    };
    std::sort(nodes.begin(), nodes.end(), outerFirst);

    PLAN plan;
    plan.reserve(parse.size());
    std::vector<Open> open;
    std::vector<std::uint64_t> bounds;  // of the open nodes' children so far, each node's from its start
    std::uint64_t target = 0;
    auto addChild = [&](std::uint64_t start, std::uint64_t end) {
        if (open.empty()) return;  // a target that is one phrase
        if (start != bounds.back()) throw std::logic_error("parse: nodes cross");
        bounds.push_back(end);
    };
    // A node's children are joined as a balanced tree, not left to right: the products then
    // hold about n log n characters in all rather than n squared, which matters for long targets.
    auto joinChildren = [&](std::size_t lo, std::size_t hi, auto& self) -> void {
        // A node with fewer than two children needs no join. E.g. bounds {0, 2, 3, 5}: [2, 3) and
        // [3, 5) are joined first, then [0, 2) with [2, 5).
        if (hi - lo < 2) return;
        const std::size_t mid = lo + (hi - lo) / 2;
        self(lo, mid, self);
        self(mid, hi, self);
        const std::uint64_t base = layout.offset[target];
        // Positions are relative to the target's own start in the layout.
        plan.push_back({layout.target[target], bounds[lo] - base, bounds[mid] - base, bounds[hi] - base});
    };
    auto close = [&] {
        // Copied before the pop, which would leave a reference dangling.
        const Open node = open.back();
        open.pop_back();
        // The last child must end exactly at the node's end, else a child ran past it.
        if (bounds.back() != node.end) throw std::logic_error("parse: nodes cross");
        joinChildren(node.bounds, bounds.size() - 1, joinChildren);
        // Drops this node's child bounds, then records the node as one child of its parent.
        bounds.resize(node.bounds);
        addChild(node.start, node.end);
    };
    auto visit = [&](const Span& s) {
        ctx.tick();
        while (!open.empty() && open.back().end <= s.start) close();
        if (!open.empty() && s.end > open.back().end) throw std::logic_error("parse: nodes cross");
        // Only the outermost node sets the target. E.g. offset {0, 2, 5} and start 3: upper_bound
        // gives index 2, so target 1.
        if (open.empty())
            target = std::upper_bound(layout.offset.begin(), layout.offset.end(), s.start) -
                     layout.offset.begin() - 1;
        if (s.leaf) {
            addChild(s.start, s.end);
        } else {
            open.push_back({s.start, s.end, bounds.size()});
            bounds.push_back(s.start);
        }
    };
    // The phrases and the nodes merged in that order, each span once.
    const Span none{UINT64_MAX, UINT64_MAX, false};
    Span last = none;
    std::size_t node = 0;
    // A node is taken when it sorts before the current phrase, or when the phrases are used up.
    for (std::size_t leaf = 0; leaf < parse.size() || node < nodes.size();) {
        const Span phrase = leaf < parse.size() ? Span{parse[leaf].start, parse[leaf].end, true} : none;
        const bool takeNode =
            node < nodes.size() && (leaf == parse.size() || outerFirst(nodes[node], phrase));
        const Span s = takeNode ? nodes[node++] : phrase;
        if (!takeNode) ++leaf;
        // Duplicate spans, such as two phrases reusing one source, are visited once.
        if (s.start == last.start && s.end == last.end) continue;
        last = s;
        visit(s);
    }
    while (!open.empty()) close();
    return plan;
}

std::vector<std::pair<std::string, std::uint64_t>> reusedOfParse(const LAYOUT& layout, const PARSE& parse) {
    RunContext unpolled;
    return reusedOfParse(layout, parse, unpolled);
}

std::vector<std::pair<std::string, std::uint64_t>> reusedOfParse(const LAYOUT& layout, const PARSE& parse,
                                                                 RunContext& ctx) {
    std::vector<std::pair<std::string, std::uint64_t>> reused;
    // Keys view layout.text, which must outlive the map; the value is the text's index in
    // `reused`.
    std::unordered_map<std::string_view, std::size_t> where;
    HeldBytes held(ctx);
    std::uint64_t texts = 0;  // the heap bytes of the texts listed
    for (std::size_t k = 0; k < parse.size(); ++k) {
        const PHRASE& p = parse[k];
        ctx.tick();
        // Every 4096 phrases the held total is reset and re-estimated from the current sizes, not
        // grown per insertion.
        if ((k & 0xfff) == 0) {
            held.set(0);
            held.addWithin(heapBytes(reused) + texts + bucketBytes(where) +
                           where.size() * hashNodeBytes<std::pair<const std::string_view, std::size_t>>());
        }
        if (p.source == kNoSource) continue;
        const std::string_view text = std::string_view(layout.text).substr(p.start, p.end - p.start);
        const auto [it, added] = where.emplace(text, reused.size());
        if (added) {
            reused.emplace_back(std::string(text), 0);
            texts += heapBytes(reused.back().first);
        }
        // Counts every reusing phrase, the first included.
        ++reused[it->second].second;
    }
    return reused;
}

}  // namespace motifloom
