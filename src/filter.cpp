#include "filter.h"

#include <algorithm>

namespace motifloom {

void RunContext::tick() {
    if ((++ticks_ & 0xfffU) != 0 || !stopRequested) return;
    if (stopRequested()) throw RunStopped{};
}

namespace {

std::uint64_t segmentEnd(const RNA& record, std::size_t k) {
    return (k + 1 < record.starts.size() ? record.starts[k + 1] : record.seq.size()) - 1;
}

// Two equal whole segments need no cut at all; the earlier one is reported.
bool findWholeDuplicate(const RNA& record, FILTERED_UNIT& unit) {
    const std::size_t count = record.starts.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t si = record.starts[i];
        const std::uint64_t len = segmentEnd(record, i) - si + 1;
        for (std::size_t j = i + 1; j < count; ++j) {
            const std::uint64_t sj = record.starts[j];
            if (segmentEnd(record, j) - sj + 1 != len) continue;
            if (record.seq.compare(si, len, record.seq, sj, len) != 0) continue;
            unit.dupStr = record.seq.substr(si, len);
            unit.dupStart = si;
            unit.dupEnd = si + len - 1;
            return true;
        }
    }
    return false;
}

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

}  // namespace

std::vector<FILTERED_UNIT> filter(const RNA& record) {
    RunContext ctx;
    return filter(record, ctx);
}

std::vector<FILTERED_UNIT> filter(const RNA& record, RunContext& ctx) {
    ++ctx.stats.filterCalls;
    FILTERED_UNIT whole;
    if (findWholeDuplicate(record, whole)) return {whole};

    SCHEME scheme(record, ctx.seeds);
    if (scheme.candCuts.empty()) return {};
    for (int kind = scheme.initSche(); kind != 0;) {
        ++ctx.stats.schemes;
        ctx.tick();
        kind = scheme.findDup(kind) ? scheme.nextSche_skip() : scheme.nextSche_further();
    }

    // Schemes that cut as often, reuse the same text and leave the same pieces are the same
    // reuse; of each such group the last one saved stays.
    const std::size_t saved = scheme.savedCuts.size();
    std::vector<std::string> dupText(saved);
    std::vector<std::vector<std::string>> rest(saved);
    for (std::size_t k = 0; k < saved; ++k) {
        const std::uint64_t a = scheme.savedStart[k];
        const std::uint64_t b = scheme.savedEnd[k];
        dupText[k] = record.seq.substr(a, b - a + 1);
        rest[k] = restTexts(record, scheme.savedCuts[k], a, b);
    }
    std::vector<FILTERED_UNIT> units;
    for (std::size_t k = 0; k < saved; ++k) {
        bool merged = false;
        for (std::size_t i = k + 1; i < saved && !merged; ++i) {
            merged = scheme.savedCuts[i].size() == scheme.savedCuts[k].size() && dupText[i] == dupText[k] &&
                     rest[i] == rest[k];
        }
        if (merged) continue;
        units.push_back({std::move(dupText[k]), scheme.savedCuts[k], scheme.savedStart[k], scheme.savedEnd[k]});
    }
    return units;
}

}  // namespace motifloom
