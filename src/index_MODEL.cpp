#include "index_MODEL.h"

#include <algorithm>
#include <array>

namespace motifloom {

namespace {

// Reuses from one start reach this long before their cuts are said through chains.
constexpr std::uint64_t kChainFrom = 8;

// ¬v ∨ cut[b]: nothing where the cut is fixed, a target's boundary or forced.
void needCut(SAT_MODEL& m, int v, std::uint64_t b) {
    if (m.cut[b] != 0) m.clauses.add({-v, m.cut[b]});
}

// Each occurrence's source and reuse variables, with the clauses that tie them to the cuts. A
// reuse's inner boundaries go to `cover`, or, from a start with long reuses, to `startingAt`.
void encodeText(SAT_MODEL& m, std::size_t ti, std::vector<std::vector<int>>& cover,
                std::vector<std::vector<std::pair<std::uint64_t, int>>>& startingAt, RunContext& ctx) {
    REPEATED_TEXT& g = m.texts[ti];
    CLAUSES& c = m.clauses;
    const std::size_t count = g.pos.size();
    int chain = 0;  // some occurrence so far is a source
    std::size_t r = 0;
    for (std::size_t t = 0; t < count; ++t) {
        ctx.tick();
        const std::uint64_t p = g.pos[t];
        // Sources up to the last occurrence ending at or before p, joined into the chain.
        for (; r < count && g.pos[r] + g.len <= p; ++r) {
            const int s = c.fresh();
            g.src[r] = s;
            needCut(m, s, g.pos[r]);
            needCut(m, s, g.pos[r] + g.len);
            if (chain == 0) {
                chain = s;
            } else {
                // One source per text is enough: the earliest serves every reuse a later one
                // would, and dropping sources only drops cuts and crossings. So the chain is
                // exactly "some source so far", and a second source is refused; proofs of
                // optimality on small alphabets then take about a third less.
                const int link = c.fresh();
                c.add({-link, chain, s});
                c.add({-chain, link});
                c.add({-s, link});
                c.add({-s, -chain});
                chain = link;
            }
        }
        if (r == 0) continue;
        const int v = c.fresh();
        g.reuse[t] = v;
        g.last[t] = r - 1;
        m.reuseAt.emplace(p * (m.n + 1) + g.len, std::make_pair(ti, t));
        c.add({-v, chain});
        needCut(m, v, p);
        needCut(m, v, p + g.len);
        if (m.longestAt[p] >= kChainFrom) {
            startingAt[p].emplace_back(g.len, v);
            continue;
        }
        for (std::uint64_t b = p + 1; b < p + g.len; ++b) {
            c.add({-v, -m.cut[b]});
            cover[b].push_back(v);
        }
    }
}

// Said of each reuse and each boundary inside it, a reuse's uncut inside grows with the cube of
// a long repeat's length; from a start with long reuses, chains over the lengths take its square.
// (Short ones keep their clauses next to the reuse: given later, the same clauses left DNA of
// 192 unsolved in 60 s, where it takes 38 s.)
void encodeChains(SAT_MODEL& m, std::uint64_t p, const std::vector<std::pair<std::uint64_t, int>>& here,
                  std::vector<std::vector<int>>& cover, RunContext& ctx) {
    CLAUSES& c = m.clauses;
    const std::uint64_t longest = m.longestAt[p];
    // uncut[l]: no cut inside [p, p + l); longer[d]: some reuse from p is longer than d.
    std::vector<int> uncut(longest + 1, 0), longer(longest + 1, 0), reuseOf(longest + 1, 0);
    for (const auto& [len, v] : here) reuseOf[len] = v;
    for (std::uint64_t l = 2; l <= longest; ++l) {
        ctx.tick();
        uncut[l] = c.fresh();
        c.add({-uncut[l], -m.cut[p + l - 1]});
        if (l > 2) c.add({-uncut[l], uncut[l - 1]});
    }
    for (const auto& [len, v] : here) c.add({-v, uncut[len]});
    for (std::uint64_t d = longest - 1; d >= 1; --d) {
        ctx.tick();
        longer[d] = c.fresh();
        c.lits.push_back(-longer[d]);
        if (reuseOf[d + 1] != 0) c.lits.push_back(reuseOf[d + 1]);
        if (d + 1 < longest) c.lits.push_back(longer[d + 1]);
        c.lits.push_back(0);
        cover[p + d].push_back(longer[d]);
    }
}

}  // namespace

std::vector<int> SAT_MODEL::cutLiterals() const {
    std::vector<int> lits;
    lits.reserve(openAt.size());
    for (std::uint64_t b : openAt) lits.push_back(cut[b]);
    return lits;
}

bool shapeModel(const LAYOUT& layout, std::uint64_t maxLiterals, RunContext& ctx, SAT_MODEL& m) {
    const std::uint64_t n = layout.text.size();
    m.n = n;
    m.targets = layout.offset.size() - 1;
    // Each occurrence takes several literals, so past this many the model cannot fit.
    if (!repeatedTexts(layout, maxLiterals / 8, ctx, m.texts)) return false;
    // Boundaries inside no reusable text are always cuts; only the others get a variable.
    m.boundary.assign(n + 1, 0);
    for (std::uint64_t o : layout.offset) m.boundary[o] = 1;
    std::vector<std::int64_t> inside(n + 2, 0);  // reuses starting minus ending at each boundary
    m.longestAt.assign(n + 1, 0);
    for (REPEATED_TEXT& g : m.texts) {
        const std::size_t count = g.pos.size();
        g.src.assign(count, 0);
        g.reuse.assign(count, 0);
        g.last.assign(count, 0);
        for (std::size_t t = 0; t < count; ++t) {
            ctx.tick();
            if (g.pos[0] + g.len > g.pos[t]) continue;
            ++inside[g.pos[t] + 1];
            --inside[g.pos[t] + g.len];
            m.longestAt[g.pos[t]] = std::max(m.longestAt[g.pos[t]], g.len);
            m.estimate += 2 * (std::min(g.len, kChainFrom) + 4);
        }
        m.estimate += 17 * count;
        if (m.estimate > maxLiterals) return false;
    }
    m.cut.assign(n + 1, 0);
    std::int64_t depth = 0;
    for (std::uint64_t b = 0; b <= n; ++b) {
        depth += inside[b];
        if (m.boundary[b]) continue;
        if (depth <= 0) {
            ++m.forced;
            continue;
        }
        m.cut[b] = m.clauses.fresh();
        m.openAt.push_back(b);
    }
    return true;
}

void encodeModel(SAT_MODEL& m, RunContext& ctx) {
    const std::uint64_t n = m.n;
    std::vector<std::vector<int>> cover(n + 1);
    std::vector<std::vector<std::pair<std::uint64_t, int>>> startingAt(n + 1);  // (length, reuse)
    for (std::size_t ti = 0; ti < m.texts.size(); ++ti) encodeText(m, ti, cover, startingAt, ctx);
    for (std::uint64_t p = 0; p < n; ++p) {
        if (m.longestAt[p] >= kChainFrom) encodeChains(m, p, startingAt[p], cover, ctx);
    }
    std::vector<std::vector<std::pair<std::uint64_t, int>>>().swap(startingAt);
    std::vector<std::uint64_t>().swap(m.longestAt);
    // Every uncut boundary lies inside a reuse.
    for (std::uint64_t b = 0; b <= n; ++b) {
        if (m.cut[b] == 0) continue;
        ctx.tick();
        m.clauses.lits.push_back(m.cut[b]);
        for (int v : cover[b]) m.clauses.lits.push_back(v);
        m.clauses.lits.push_back(0);
    }
}

void forbidCrossingsUpFront(SAT_MODEL& m, std::uint64_t budget, RunContext& ctx) {
    std::vector<std::vector<std::pair<std::uint64_t, int>>> sourcesAt(m.n + 1);  // (end, var)
    for (const REPEATED_TEXT& g : m.texts) {
        for (std::size_t r = 0; r < g.pos.size(); ++r) {
            if (g.src[r] != 0) sourcesAt[g.pos[r]].emplace_back(g.pos[r] + g.len, g.src[r]);
        }
    }
    for (std::uint64_t k = 0; k <= m.n && budget > 0; ++k) {
        for (const auto& [l, a] : sourcesAt[k]) {
            for (std::uint64_t k2 = k + 1; k2 < l && budget > 0; ++k2) {
                for (const auto& [l2, b] : sourcesAt[k2]) {
                    ctx.tick();
                    if (l2 <= l || budget < 3) continue;
                    m.clauses.add({-a, -b});
                    budget -= 3;
                }
            }
        }
    }
}

PARSE decodeParse(const SAT_MODEL& m, const VALUE_OF& value) {
    PARSE parse;
    std::uint64_t from = 0;
    for (std::uint64_t b = 1; b <= m.n; ++b) {
        if (m.cut[b] != 0 && value(m.cut[b]) < 0) continue;
        if (b - from == 1) {
            parse.push_back({from, b, kNoSource});
        } else {
            const auto [ti, t] = m.reuseAt.at(from * (m.n + 1) + (b - from));
            const REPEATED_TEXT& g = m.texts[ti];
            std::size_t r = 0;
            while (g.src[r] == 0 || value(g.src[r]) < 0) ++r;
            parse.push_back({from, b, g.pos[r]});
        }
        from = b;
    }
    return parse;
}

std::vector<std::pair<int, int>> crossingSources(const SAT_MODEL& m, const VALUE_OF& value) {
    struct Src {
        std::uint64_t start, end;
        int var;
    };
    std::vector<Src> chosen;
    for (const REPEATED_TEXT& g : m.texts) {
        for (std::size_t r = 0; r < g.pos.size(); ++r) {
            if (g.src[r] != 0 && value(g.src[r]) > 0)
                chosen.push_back({g.pos[r], g.pos[r] + g.len, g.src[r]});
        }
    }
    std::sort(chosen.begin(), chosen.end(), [](const Src& a, const Src& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    // The stack stays laminar: a source crossing the innermost open one is left out of it, so
    // every pair reported crosses.
    std::vector<Src> open;
    std::vector<std::pair<int, int>> found;
    for (const Src& s : chosen) {
        while (!open.empty() && open.back().end <= s.start) open.pop_back();
        if (!open.empty() && open.back().end < s.end) {
            found.emplace_back(open.back().var, s.var);
            continue;
        }
        open.push_back(s);
    }
    return found;
}

std::vector<int> phasesOf(const SAT_MODEL& m, const PARSE& parse) {
    std::vector<int> phases;
    for (const PHRASE& ph : parse) {
        if (m.cut[ph.start] != 0) phases.push_back(m.cut[ph.start]);
        if (ph.source == kNoSource) continue;
        const auto it = m.reuseAt.find(ph.start * (m.n + 1) + (ph.end - ph.start));
        if (it == m.reuseAt.end()) continue;
        const REPEATED_TEXT& g = m.texts[it->second.first];
        phases.push_back(g.reuse[it->second.second]);
        const auto at = std::lower_bound(g.pos.begin(), g.pos.end(), ph.source);
        if (at != g.pos.end() && *at == ph.source && g.src[at - g.pos.begin()] != 0)
            phases.push_back(g.src[at - g.pos.begin()]);
    }
    return phases;
}

std::vector<std::vector<int>> coresOfSpans(
    const SAT_MODEL& m, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
    std::vector<std::vector<int>> cores;
    for (const auto& [from, to] : spans) {
        std::vector<int> core;
        for (std::uint64_t b = from + 1; b <= to && (core.empty() || core.back() != 0); ++b)
            core.push_back(m.cut[b]);
        if (!core.empty() && core.back() != 0) cores.push_back(std::move(core));
    }
    return cores;
}

}  // namespace motifloom
