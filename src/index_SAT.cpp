#include "index_SAT.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <utility>

#include "index_BOARD.h"
#include "index_BUDGET.h"
#include "index_COUNT.h"
#include "index_LOWER.h"
#include "index_MODEL.h"
#include "index_THREADS.h"

namespace motifloom {

namespace {

// Builds the model into `s` and sets the sides' starts; false when the solver is not to run: the
// model would not fit, or the bounds met before it was needed.
bool buildModel(const LAYOUT& layout, const PARSE& start, std::uint64_t maxLiterals, RunContext& ctx,
                SAT_THREADS& keep, HeldBytes& held) {
    const auto clock = std::chrono::steady_clock::now();
    SAT_SOLVING& s = keep.state();
    SAT_BOARD& board = s.board;
    SAT_MODEL& model = s.model;
    if (!shapeModel(layout, maxLiterals, ctx, model)) return false;
    // Every parse cuts there, so the forced cuts alone bound the joins from below.
    if (board.raise(model.forced, false)) return false;
    const std::vector<int> cuts = model.cutLiterals();
    const std::size_t width = board.bestJoins() - model.forced;
    const std::uint64_t allCount = countLiterals(cuts.size(), width);
    const SAT_SHAPE shape =
        satShape({model.estimate, allCount, maxLiterals, ctx.held(), ctx.memoryBudget, ctx.tuning.anytime});
    if (shape == SAT_SHAPE::tooLarge) return false;
    const bool windowed = shape == SAT_SHAPE::windowed;
    const std::uint64_t count = windowed ? 0 : allCount;
    // Held only once it is to be built, so that the peak says what the run took.
    if (shape == SAT_SHAPE::overMemory) {
        ctx.stopped = StopReason::memory;
        return false;
    }
    // Found before the model takes its room: the copy parse's automaton is held too.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> spans = uncopiedSpans(layout, ctx);
    keep.bytes = (model.estimate + count) * kBytesPerLiteral;
    held.add(keep.bytes);
    board.setTried(true);

    encodeModel(model, ctx);
    // The model as built may pass its estimate (long repeats): then it is not solved.
    keep.bytes = (model.clauses.lits.size() + count) * kBytesPerLiteral;
    held.set(keep.bytes);
    if (ctx.overBudget()) {
        board.setTried(false);
        ctx.stopped = StopReason::memory;
        return false;
    }
    const SAT_ROOM room =
        satRoom(model.clauses.lits.size() + count, ctx.held(), ctx.memoryBudget, maxLiterals, windowed);
    forbidCrossingsUpFront(model, room.crossings, ctx);
    keep.bytes = (model.clauses.lits.size() + count + room.windows) * kBytesPerLiteral;
    held.set(keep.bytes);

    s.climbLiterals = model.clauses.lits.size();
    if (!windowed) {
        COUNT all(cuts);
        all.widen(width, model.clauses, ctx);
        s.atLeast = all.outputs();
    }
    SAT_STATS sizes;
    sizes.variables = static_cast<std::uint64_t>(model.clauses.vars);
    sizes.literals = model.clauses.lits.size();
    sizes.cutVariables = cuts.size();
    board.noteBuild(sizes, std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count());
    s.baseVars = model.clauses.vars;
    s.base.swap(model.clauses.lits);
    s.windowRoom = room.windows;
    s.phases = phasesOf(model, start);
    s.soft = cuts;
    // The climb starts from the cores of the copy parse, not from nothing: finding them again
    // took most of its time on long inputs.
    s.seedCores = coresOfSpans(model, spans);
    s.cost = model.forced + s.seedCores.size();
    s.searching = ctx.tuning.pathwaySearch;
    s.slice = ctx.tuning.searchSlice;
    s.seed = ctx.seeds.runSeed ? *ctx.seeds.runSeed : std::random_device{}();
    return !board.raise(s.cost, false);
}

}  // namespace

SAT_OUTCOME solveIndex(const LAYOUT& layout, const PARSE& start, std::uint64_t lower, RunContext& ctx,
                       std::uint64_t maxLiterals, int threads) {
    SAT_THREADS keep(ctx, std::make_shared<SAT_SOLVING>(layout, start, lower));
    SAT_BOARD& board = keep.state().board;
    if (board.over()) return board.outcome();
    board.tell(ctx.improved);
    if (ctx.workBudget != 0) board.setBudget(std::max<std::uint64_t>(1, ctx.workLeft()));
    try {
        HeldBytes held(ctx);
        if (buildModel(layout, start, maxLiterals, ctx, keep, held)) keep.run(threads);
    } catch (const RunStopped&) {
        // Keep the best parse and the bound proven so far.
    }
    const SAT_OUTCOME out = board.outcome();
    ctx.charge(out.work);
    if (out.budgetSpent && !out.optimal && ctx.stopped == StopReason::none) ctx.stopped = StopReason::effort;
    return out;
}

}  // namespace motifloom
