#include "filter.h"

#include <utility>

#include "filter_DIRECT.h"
#include "filter_ORDER.h"
#include "filter_REFERENCE.h"
#include "filter_WHOLE.h"

namespace motifloom {

std::vector<FILTERED_UNIT> filter(const RNA& record, RunContext& ctx) {
    ++ctx.stats.filterCalls;
    FILTERED_UNIT whole;
    ctx.tick(record.starts.size() * record.starts.size() / 2 + 1);
    if (findWholeDuplicate(record, whole)) return {whole};
    // Drawn once, so that every way visits the candidates in the same order.
    const std::uint32_t seed = drawSeed(ctx.seeds, record);
    if (ctx.tuning.filterWay == FilterWay::direct) {
        if (auto units = filterDirect(record, seed, ctx)) return std::move(*units);
    }
    return filterReference(record, seed, ctx);
}

}  // namespace motifloom
