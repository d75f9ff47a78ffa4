#include "index.h"

#include <algorithm>
#include <cstdint>

#include "RNA.h"
#include "RNA_BOUND.h"
#include "index_GREEDY.h"
#include "index_LOWER.h"
#include "index_ONCE.h"
#include "index_PARSE.h"
#include "index_REFINE.h"
#include "index_SAT.h"

namespace motifloom {

double searchSeconds(double timeout, const std::vector<std::string>& targets) {
    constexpr double kFinishPerChar = 1e-6;
    std::uint64_t chars = 0;
    for (const std::string& t : targets) chars += t.size();
    return std::max(0.0, timeout - kFinishPerChar * static_cast<double>(chars));
}

INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx) {
    const LAYOUT layout(targets);
    INDEX_RESULT result;
    result.upper = layout.text.size() - layout.target.size();
    std::vector<std::string> strings = targets;
    result.lower = lowerBound(RNA(strings), ctx);
    try {
        result.lower = std::max(result.lower, copyLowerBound(layout, ctx));
    } catch (const RunStopped&) {
        // The greedy stops at once too and leaves the pathway without reuse.
    }

    PARSE parse;
    bool stopped = false;
    try {
        bestGreedyParse(layout, ctx, parse);
    } catch (const RunStopped&) {
        if (parse.empty()) parse = byteParse(layout);
        stopped = true;
    }
    if (!stopped) {
        if (ctx.improved)
            ctx.improved(parseJoins(layout, parse), std::min(result.lower, parseJoins(layout, parse)));
        // A budget of work takes the sides by turns on one thread, where the same seed gives the same run.
        const SAT_OUTCOME sat = solveIndex(layout, parse, result.lower, ctx, kSatMaxLiterals,
                                           ctx.workBudget != 0 ? 1 : ctx.tuning.solverThreads);
        if (sat.tried) result.engine = ENGINE::SAT;
        // The solver proved the bound when its cores took it past what was proven before, whether
        // or not the run went on to the optimum.
        if (sat.solverProved || (sat.solverRaised && sat.lower > result.lower)) result.proof = PROOF::SOLVER;
        result.lower = std::max(result.lower, sat.lower);
        parse = sat.best;
        // Inputs whose model does not fit get the pathway search alone, for the time they have.
        if (!sat.tried && !sat.optimal && (ctx.tuning.anytime || ctx.workBudget != 0) &&
            ctx.tuning.pathwaySearch && ctx.tuning.searchAlone && ctx.stopped != StopReason::asked) {
            // Its own budget decides whether it fits: the solver's model was left out, not the run.
            ctx.stopped = StopReason::none;
            const std::uint64_t greedy = parseJoins(layout, parse);
            parse = refineUntilStopped(layout, parse, result.lower, ctx, result.searchMoves);
            if (parseJoins(layout, parse) < greedy) result.engine = ENGINE::LOCAL;
        }
    }
    result.plan = planOfParse(layout, parse);
    result.reused = reusedOfParse(layout, parse);
    if (buildEachOnce(targets, result.plan, ctx)) result.reused = reusedOfPlan(targets, result.plan, ctx);
    result.index = result.plan.size();
    result.lower = std::min(result.lower, result.index);
    result.optimal = result.lower == result.index;
    result.stopped = result.optimal ? StopReason::none : ctx.stopped;
    return result;
}

}  // namespace motifloom
