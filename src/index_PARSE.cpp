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

// A node being folded: its children are joined left to right as they close.
struct Open {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t built;  // end of the product so far; start while it has no child
};

}  // namespace

PLAN planOfParse(const LAYOUT& layout, const PARSE& parse) {
    const std::uint64_t n = layout.text.size();
    std::vector<Span> spans;
    spans.reserve(parse.size() * 2 + layout.target.size());
    std::uint64_t at = 0;
    for (const PHRASE& p : parse) {
        if (p.start != at || p.end <= p.start || p.end > n)
            throw std::logic_error("parse: phrases do not cover the text in order");
        at = p.end;
        spans.push_back({p.start, p.end, true});
        if (p.source == kNoSource) {
            if (p.end - p.start != 1) throw std::logic_error("parse: a long phrase without a source");
            continue;
        }
        const std::uint64_t len = p.end - p.start;
        if (p.source + len > p.start || layout.text.compare(p.source, len, layout.text, p.start, len) != 0)
            throw std::logic_error("parse: a source is not an earlier occurrence");
        spans.push_back({p.source, p.source + len, false});
    }
    if (at != n) throw std::logic_error("parse: phrases do not cover the text");
    for (std::uint64_t t = 0; t + 1 < layout.offset.size(); ++t)
        spans.push_back({layout.offset[t], layout.offset[t + 1], false});
    // Outer spans first; a node equal to a phrase is that phrase, reused rather than built.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end > b.end;
        return a.leaf > b.leaf;
    });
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
        if (start != parent.built) throw std::logic_error("parse: nodes cross");
        if (parent.built != parent.start) {
            const std::uint64_t base = layout.offset[target];
            plan.push_back({layout.target[target], parent.start - base, start - base, end - base});
        }
        parent.built = end;
    };
    auto close = [&] {
        const Open node = open.back();
        open.pop_back();
        if (node.built != node.end) throw std::logic_error("parse: nodes cross");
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
            open.push_back({s.start, s.end, s.start});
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
