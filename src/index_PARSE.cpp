#include "index_PARSE.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace motifloom {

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

std::uint64_t parseJoins(const LAYOUT& layout, const PARSE& parse) {
    return parse.size() - (layout.offset.size() - 1);
}

namespace {

struct Span {
    std::uint64_t start;
    std::uint64_t end;
    bool leaf;
};

// A node being folded: the bounds of its children so far, from its start.
struct Open {
    std::uint64_t start;
    std::uint64_t end;
    std::vector<std::uint64_t> bounds;
};

}  // namespace

PLAN planOfParse(const LAYOUT& layout, const PARSE& parse) {
    const std::uint64_t n = layout.text.size();
    // Phrases come in order; only the nodes they reuse, and the targets, need sorting.
    std::vector<Span> leaves;
    std::vector<Span> nodes;
    leaves.reserve(parse.size());
    std::uint64_t at = 0;
    for (const PHRASE& p : parse) {
        if (p.start != at || p.end <= p.start || p.end > n)
            throw std::logic_error("parse: phrases do not cover the text in order");
        at = p.end;
        leaves.push_back({p.start, p.end, true});
        if (p.source == kNoSource) {
            if (p.end - p.start != 1) throw std::logic_error("parse: a long phrase without a source");
            continue;
        }
        const std::uint64_t len = p.end - p.start;
        if (p.source + len > p.start || layout.text.compare(p.source, len, layout.text, p.start, len) != 0)
            throw std::logic_error("parse: a source is not an earlier occurrence");
        nodes.push_back({p.source, p.source + len, false});
    }
    if (at != n) throw std::logic_error("parse: phrases do not cover the text");
    for (std::uint64_t t = 0; t + 1 < layout.offset.size(); ++t)
        nodes.push_back({layout.offset[t], layout.offset[t + 1], false});
    // Outer spans first; a node equal to a phrase is that phrase, reused rather than built.
    const auto outerFirst = [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end > b.end;
        return a.leaf > b.leaf;
    };
    std::sort(nodes.begin(), nodes.end(), outerFirst);
    std::vector<Span> spans(leaves.size() + nodes.size());
    std::merge(leaves.begin(), leaves.end(), nodes.begin(), nodes.end(), spans.begin(), outerFirst);
    std::vector<Span>().swap(leaves);
    spans.erase(
        std::unique(spans.begin(), spans.end(),
                    [](const Span& a, const Span& b) { return a.start == b.start && a.end == b.end; }),
        spans.end());

    PLAN plan;
    plan.reserve(parse.size());
    std::vector<Open> open;
    std::uint64_t target = 0;
    auto addChild = [&](std::uint64_t start, std::uint64_t end) {
        if (open.empty()) return;  // a target that is one phrase
        Open& parent = open.back();
        if (start != parent.bounds.back()) throw std::logic_error("parse: nodes cross");
        parent.bounds.push_back(end);
    };
    // A node's children are joined as a balanced tree, not left to right: the products then
    // hold about n log n characters in all rather than n squared, which matters for long targets.
    auto joinChildren = [&](const std::vector<std::uint64_t>& bounds, auto& self, std::size_t lo,
                            std::size_t hi) -> void {
        if (hi - lo < 2) return;
        const std::size_t mid = lo + (hi - lo) / 2;
        self(bounds, self, lo, mid);
        self(bounds, self, mid, hi);
        const std::uint64_t base = layout.offset[target];
        plan.push_back({layout.target[target], bounds[lo] - base, bounds[mid] - base, bounds[hi] - base});
    };
    auto close = [&] {
        Open node = std::move(open.back());
        open.pop_back();
        if (node.bounds.back() != node.end) throw std::logic_error("parse: nodes cross");
        joinChildren(node.bounds, joinChildren, 0, node.bounds.size() - 1);
        addChild(node.start, node.end);
    };
    for (const Span& s : spans) {
        while (!open.empty() && open.back().end <= s.start) close();
        if (!open.empty() && s.end > open.back().end) throw std::logic_error("parse: nodes cross");
        if (open.empty())
            target = std::upper_bound(layout.offset.begin(), layout.offset.end(), s.start) -
                     layout.offset.begin() - 1;
        if (s.leaf) {
            addChild(s.start, s.end);
        } else {
            open.push_back({s.start, s.end, {s.start}});
        }
    }
    while (!open.empty()) close();
    return plan;
}

std::vector<std::pair<std::string, std::uint64_t>> reusedOfParse(const LAYOUT& layout, const PARSE& parse) {
    std::vector<std::pair<std::string, std::uint64_t>> reused;
    std::unordered_map<std::string, std::size_t> where;
    for (const PHRASE& p : parse) {
        if (p.source == kNoSource) continue;
        std::string text = layout.text.substr(p.start, p.end - p.start);
        const auto [it, added] = where.emplace(text, reused.size());
        if (added) reused.emplace_back(std::move(text), 0);
        ++reused[it->second].second;
    }
    return reused;
}

}  // namespace motifloom
