#include "index.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "RNA.h"
#include "RNA_BOUND.h"
#include "index_GREEDY.h"
#include "index_LOWER.h"
#include "index_ONCE.h"
#include "index_PARSE.h"
#include "index_REFINE.h"
#include "index_SAT.h"

namespace motifloom {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs `step`; false when it was stopped: by `ctx` (its stop says why), or by memory the
// allocator refused, which is a stop for memory too.
template <typename Step>
bool attempt(RunContext& ctx, Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const RunStopped&) {
    } catch (const std::bad_alloc&) {
        ctx.stopped = StopReason::memory;
    }
    return false;
}

// While it lives, `ctx` stops `reserve` seconds before its deadline, if it has one: what is found
// by then must still be planned.
class EARLY_STOP {
public:
    EARLY_STOP(RunContext& ctx, double reserve) : ctx_(ctx), outer_(ctx.stopRequested) {
        if (!ctx.deadline) return;
        const Clock::time_point cutoff = *ctx.deadline - std::chrono::duration_cast<Clock::duration>(
                                                             std::chrono::duration<double>(reserve));
        ctx.stopRequested = [outer = outer_, cutoff] { return (outer && outer()) || Clock::now() >= cutoff; };
    }
    EARLY_STOP(const EARLY_STOP&) = delete;
    EARLY_STOP& operator=(const EARLY_STOP&) = delete;
    ~EARLY_STOP() { ctx_.stopRequested = std::move(outer_); }

private:
    RunContext& ctx_;
    std::function<bool()> outer_;
};

// The laid targets as the records' bound takes them: views, sorted.
Pieces segmentsOf(const LAYOUT& layout) {
    Pieces segments;
    for (std::size_t t = 0; t + 1 < layout.offset.size(); ++t)
        segments.push_back(
            std::string_view(layout.text).substr(layout.offset[t], layout.offset[t + 1] - layout.offset[t]));
    std::sort(segments.begin(), segments.end());
    return segments;
}

// A pathway's plan, each product built once, and the texts it reuses, held against the budget
// for as long as it lives.
struct PLANNED {
    explicit PLANNED(RunContext& ctx) : held(ctx) {}

    void make(const std::vector<std::string>& targets, const LAYOUT& layout, const PARSE& parse,
              RunContext& ctx) {
        PLAN built = planOfParse(layout, parse, ctx);
        HeldBytes building(ctx);
        building.add(heapBytes(built));
        REUSED texts;
        if (!buildEachOnce(targets, built, ctx, &texts)) texts = reusedOfParse(layout, parse, ctx);
        plan = std::move(built);
        reused = std::move(texts);
        recount();
    }

    void recount() {
        std::uint64_t bytes = heapBytes(plan) + heapBytes(reused);
        for (const auto& r : reused) bytes += heapBytes(r.first);
        held.set(bytes);
    }

    HeldBytes held;
    PLAN plan;
    REUSED reused;
};

}  // namespace

INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx) {
    const Clock::time_point begun = Clock::now();
    INDEX_RESULT result;
    HeldBytes held(ctx);  // the layout and the best parse
    const LAYOUT layout(targets);
    held.add(heapBytes(layout.text) + heapBytes(layout.offset) + heapBytes(layout.target));
    result.upper = layout.text.size() - layout.target.size();
    const Pieces segments = segmentsOf(layout);
    BoundScratch scratch;
    {
        RunContext unpolled;
        result.lower = lowerBoundOf(segments, scratch, unpolled, 0);  // linear: counts alone
    }
    result.proof = PROOF::TRIVIAL;
    std::uint64_t copied = 0;  // the copy bound, of the part read so far when stopped
    auto raise = [&](std::uint64_t bound) {
        if (bound <= result.lower) return;
        result.lower = bound;
        result.proof = PROOF::LOWER_BOUND;
    };

    // The first answer, whatever the deadline: the quicker greedy pathway and its plan, then the
    // copy bound as the text reads. A stop in the copy bound (a signal, or its automaton past the
    // budget) leaves the pathway planned, and the bound of the part read; a pathway that does not
    // fit the budget still leaves room to read part of the text for a bound.
    PARSE parse;
    PLANNED first(ctx);
    double planSeconds = 0;
    auto owed = std::make_unique<OWED_ANSWER>(ctx);
    // What each step frees goes back to the system before the next grows: else the process would
    // hold them all at once, whatever the budget says.
    result.planned = attempt(ctx, [&] {
        parse = greedyParse(layout, ctx);
        held.add(heapBytes(parse));
        RunContext::returnFreed();
        const Clock::time_point planning = Clock::now();
        first.make(targets, layout, parse, ctx);
        planSeconds = secondsSince(planning);
        RunContext::returnFreed();
    });
    if (!result.planned) {
        held.set(heapBytes(layout.text) + heapBytes(layout.offset) + heapBytes(layout.target));
        PARSE().swap(parse);
        RunContext::returnFreed();
    }
    const bool answered = (result.planned || ctx.stopped == StopReason::memory) &&
                          attempt(ctx,
                                  [&] {
                                      copyBoundInto(layout, READING{}, ctx, copied);
                                      // The cheap bounds, the copy bound's or the counts', are what the first
                                      // answer proves.
                                      result.proof = PROOF::LOWER_BOUND;
                                      RunContext::returnFreed();
                                  }) &&
                          result.planned;
    owed.reset();
    raise(copied);
    if (!result.planned) {
        result.index = result.upper;
        result.lower = std::min(result.lower, result.index);
        result.stopped = ctx.stopped;
        result.stats.peakBytes = ctx.stats.peakBytes;
        return result;
    }
    const std::uint64_t firstPhrases = parse.size();
    bool solverLeftOut = false;
    if (answered) result.stats.firstSeconds = secondsSince(begun);
    if (answered && result.lower < first.plan.size()) {
        if (ctx.improved) ctx.improved(first.plan.size(), result.lower);
        // Better bounds and pathways until the deadline, less what the plan of a better pathway
        // takes (twice the first's, for the noise of a busy machine).
        const EARLY_STOP early(ctx, 2 * planSeconds + 0.01);
        attempt(ctx, [&] {
            raise(lowerBoundOf(segments, scratch, ctx));
            for (const READING reading : readingsOf(layout.target.size())) {
                if (!reading.backwards && !reading.lastFirst) continue;
                copyBoundInto(layout, reading, ctx, copied);
                RunContext::returnFreed();
            }
            raise(copied);
            improveGreedyParse(layout, ctx, parse);
            RunContext::returnFreed();
            if (ctx.improved && parse.size() < firstPhrases)
                ctx.improved(parseJoins(layout, parse), std::min(result.lower, parseJoins(layout, parse)));
            held.set(heapBytes(layout.text) + heapBytes(layout.offset) + heapBytes(layout.target) +
                     heapBytes(parse));
            // A budget of work takes the sides by turns on one thread, where a seed gives the same run.
            const SAT_OUTCOME sat = solveIndex(layout, parse, result.lower, ctx, kSatMaxLiterals,
                                               ctx.workBudget != 0 ? 1 : ctx.tuning.solverThreads);
            result.stats.solverCalls = sat.stats.solves;
            result.stats.searchMoves = sat.stats.searchMoves;
            if (sat.tried) result.engine = ENGINE::SAT;
            // Left out for the memory its model would take: not a stop, only greedy's and copies' answers.
            solverLeftOut = !sat.tried && ctx.stopped == StopReason::memory;
            if (solverLeftOut) ctx.stopped = StopReason::none;
            // The solver proved the bound when its cores took it past what was proven before, whether
            // or not the run went on to the optimum.
            if (sat.solverProved || (sat.solverRaised && sat.lower > result.lower))
                result.proof = PROOF::SOLVER;
            result.lower = std::max(result.lower, sat.lower);
            parse = sat.best;
            // Where the model does not fit, the pathway search alone takes the time or the work left.
            if (!sat.tried && !sat.optimal && (ctx.tuning.anytime || ctx.workBudget != 0) &&
                ctx.tuning.pathwaySearch && ctx.tuning.searchAlone && ctx.stopped == StopReason::none) {
                const std::uint64_t greedy = parseJoins(layout, parse);
                parse = refineUntilStopped(layout, parse, result.lower, ctx, result.stats.searchMoves);
                if (parseJoins(layout, parse) < greedy) result.engine = ENGINE::LOCAL;
            }
        });
        raise(copied);
    }

    // The plan of a better pathway: owed like the first, which stands if a signal or the budget
    // stops it.
    if (parse.size() < firstPhrases) {
        PLANNED better(ctx);
        const bool made = attempt(ctx, [&] {
            const OWED_ANSWER owed(ctx);
            better.make(targets, layout, parse, ctx);
        });
        if (made && better.plan.size() < first.plan.size()) {
            std::swap(first.plan, better.plan);
            std::swap(first.reused, better.reused);
            better.recount();
            first.recount();
        }
    }
    result.plan = std::move(first.plan);
    result.reused = std::move(first.reused);
    result.index = result.plan.size();
    result.lower = std::min(result.lower, result.index);
    result.optimal = result.lower == result.index;
    result.stopped = result.optimal                    ? StopReason::none
                     : ctx.stopped != StopReason::none ? ctx.stopped
                     : solverLeftOut                   ? StopReason::size
                                                       : StopReason::none;
    result.stats.peakBytes = ctx.stats.peakBytes;
    return result;
}

}  // namespace motifloom
