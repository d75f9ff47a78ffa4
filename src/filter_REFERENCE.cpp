#include "filter_REFERENCE.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "filter_SCHEME.h"

namespace motifloom {

namespace {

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

// Drives SCHEME, the reference walk, to its end, holding what it saves against the budget.
void plainWalk(const RNA& record, std::uint32_t seed, RunContext& ctx, SavedSchemes& out, HeldBytes& held) {
    SCHEME scheme(record, seed);
    scheme.ctx = &ctx;
    held.add(3 * heapBytes(record.startOf) + heapBytes(scheme.seq));
    if (scheme.candCuts.empty()) return;
    for (CutKind kind = scheme.initSche(); kind != CutKind::none;) {
        ++ctx.stats.schemes;
        ctx.tick();
        kind = scheme.findDup(kind) ? scheme.nextSche_skip() : scheme.nextSche_further();
        held.set(3 * heapBytes(record.startOf) + heapBytes(scheme.seq) + scheme.savedBytes);
        ctx.fitBudget();
    }
    out.cuts = std::move(scheme.savedCuts);
    out.start = std::move(scheme.savedStart);
    out.end = std::move(scheme.savedEnd);
}

}  // namespace

std::vector<FILTERED_UNIT> filterReference(const RNA& record, std::uint32_t seed, RunContext& ctx) {
    SavedSchemes saved;
    HeldBytes held(ctx);
    plainWalk(record, seed, ctx, saved, held);

    // Schemes that cut as often, reuse the same text and leave the same pieces are the same
    // reuse; of each such group the last one saved stays.
    const std::size_t total = saved.cuts.size();
    std::vector<std::string> dupText(total);
    std::vector<std::vector<std::string>> rest(total);
    for (std::size_t k = 0; k < total; ++k) {
        ctx.tick(record.seq.size());
        const std::uint64_t a = saved.start[k];
        const std::uint64_t b = saved.end[k];
        dupText[k] = record.seq.substr(a, b - a + 1);
        rest[k] = restTexts(record, saved.cuts[k], a, b);
        held.add(heapBytes(dupText[k]) + heapBytes(rest[k]) + sizeof(std::string) * rest[k].size());
        for (const std::string& text : rest[k]) held.add(heapBytes(text));
        ctx.fitBudget();
    }
    std::map<std::tuple<std::size_t, std::string, std::vector<std::string>>, std::size_t> last;
    for (std::size_t k = 0; k < total; ++k) {
        ctx.tick(rest[k].size() + 1);
        last[{saved.cuts[k].size(), dupText[k], rest[k]}] = k;
    }
    std::vector<FILTERED_UNIT> units;
    for (std::size_t k = 0; k < total; ++k) {
        if (last[{saved.cuts[k].size(), dupText[k], rest[k]}] != k) continue;
        units.push_back({std::move(dupText[k]), saved.cuts[k], saved.start[k], saved.end[k]});
    }
    return units;
}

}  // namespace motifloom
