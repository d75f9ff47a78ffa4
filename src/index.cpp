#include "index.h"

#include <algorithm>

#include "RNA.h"
#include "depthFirst_BOUND.h"
#include "index_GREEDY.h"
#include "index_PARSE.h"
#include "index_SAT.h"

namespace motifloom {

INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx) {
    const LAYOUT layout(targets);
    INDEX_RESULT result;
    result.upper = layout.text.size() - layout.target.size();
    std::vector<std::string> strings = targets;
    result.lower = lowerBound(RNA(strings));

    PARSE parse;
    bool stopped = false;
    try {
        parse = greedyParse(layout, ctx);
    } catch (const RunStopped&) {
        parse = byteParse(layout);
        stopped = true;
    }
    if (!stopped) {
        const SAT_OUTCOME sat = solveIndex(layout, parse, result.lower, ctx);
        if (sat.tried) result.engine = ENGINE::SAT;
        if (sat.solverProved) result.proof = PROOF::SOLVER;
        result.lower = std::max(result.lower, sat.lower);
        parse = sat.best;
    }
    result.index = parseJoins(layout, parse);
    result.lower = std::min(result.lower, result.index);
    result.optimal = result.lower == result.index;
    result.plan = planOfParse(layout, parse);
    result.reused = reusedOfParse(layout, parse);
    return result;
}

}  // namespace motifloom
