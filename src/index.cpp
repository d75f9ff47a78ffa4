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

// One run of the engine, step by step. Each step leaves the best pathway found so far in
// `parse_`, and the best bound in `result_`.
class ENGINE_RUN {
public:
    ENGINE_RUN(const std::vector<std::string>& targets, RunContext& ctx)
        : targets_(targets),
          ctx_(ctx),
          begun_(Clock::now()),
          held_(ctx),
          layout_(targets),
          segments_(segmentsOf(layout_)),
          first_(ctx) {
        held_.add(heapBytes(layout_.text) + heapBytes(layout_.offset) + heapBytes(layout_.target));
        result_.upper = layout_.text.size() - layout_.target.size();
        RunContext unpolled;
        result_.lower = lowerBoundOf(segments_, scratch_, unpolled, 0);  // linear: counts alone
        result_.proof = PROOF::TRIVIAL;
    }

    // The first answer, whatever the deadline: the quicker greedy pathway and its plan, then the
    // copy bound as the text reads. A stop in the copy bound (a signal, or its automaton past the
    // budget) leaves the pathway planned, and the bound of the part read; a pathway that does not
    // fit the budget still leaves room to read part of the text for a bound. False when no
    // pathway was planned.
    bool firstAnswer() {
        auto owed = std::make_unique<OWED_ANSWER>(ctx_);
        result_.planned = attempt(ctx_, [&] { planGreedy(); });
        if (!result_.planned) {
            held_.set(heapBytes(layout_.text) + heapBytes(layout_.offset) + heapBytes(layout_.target));
            PARSE().swap(parse_);
            RunContext::returnFreed();
        }
        answered_ = (result_.planned || ctx_.stopped == StopReason::memory) &&
                    attempt(ctx_,
                            [&] {
                                copyBoundInto(layout_, READING{}, ctx_, copied_);
                                // The cheap bounds, the copy bound's or the counts', are what the first
                                // answer proves.
                                result_.proof = PROOF::LOWER_BOUND;
                                RunContext::returnFreed();
                            }) &&
                    result_.planned;
        owed.reset();
        raise(copied_);
        if (!result_.planned) return false;
        firstPhrases_ = parse_.size();
        if (answered_) result_.stats.firstSeconds = secondsSince(begun_);
        return true;
    }

    // Stopped before any plan: the joins without reuse, which any pathway reaches.
    INDEX_RESULT unplanned() {
        result_.index = result_.upper;
        result_.lower = std::min(result_.lower, result_.index);
        result_.stopped = ctx_.stopped;
        result_.stats.peakBytes = ctx_.stats.peakBytes;
        return std::move(result_);
    }

    // Better bounds and pathways until the deadline, less what the plan of a better pathway takes
    // (twice the first's, for the noise of a busy machine).
    void improve() {
        if (!answered_ || result_.lower >= first_.plan.size()) return;
        if (ctx_.improved) ctx_.improved(first_.plan.size(), result_.lower);
        const EARLY_STOP early(ctx_, 2 * planSeconds_ + 0.01);
        attempt(ctx_, [&] {
            raiseBounds();
            otherPairings();
            if (solve()) searchAlone();
        });
        raise(copied_);
    }

    // The plan of a better pathway: owed like the first, which stands if a signal or the budget
    // stops it.
    void planBetter() {
        if (parse_.size() >= firstPhrases_) return;
        PLANNED better(ctx_);
        const bool made = attempt(ctx_, [&] {
            const OWED_ANSWER owed(ctx_);
            better.make(targets_, layout_, parse_, ctx_);
        });
        if (made && better.plan.size() < first_.plan.size()) {
            std::swap(first_.plan, better.plan);
            std::swap(first_.reused, better.reused);
            better.recount();
            first_.recount();
        }
    }

    INDEX_RESULT answer() {
        result_.plan = std::move(first_.plan);
        result_.reused = std::move(first_.reused);
        result_.index = result_.plan.size();
        result_.lower = std::min(result_.lower, result_.index);
        result_.optimal = result_.lower == result_.index;
        result_.stopped = result_.optimal                    ? StopReason::none
                          : ctx_.stopped != StopReason::none ? ctx_.stopped
                          : solverLeftOut_                   ? StopReason::size
                                                             : StopReason::none;
        result_.stats.peakBytes = ctx_.stats.peakBytes;
        return std::move(result_);
    }

private:
    void raise(std::uint64_t bound) {
        if (bound <= result_.lower) return;
        result_.lower = bound;
        result_.proof = PROOF::LOWER_BOUND;
    }

    // What each step frees goes back to the system before the next grows: else the process would
    // hold them all at once, whatever the budget says.
    void planGreedy() {
        parse_ = greedyParse(layout_, ctx_);
        held_.add(heapBytes(parse_));
        RunContext::returnFreed();
        const Clock::time_point planning = Clock::now();
        first_.make(targets_, layout_, parse_, ctx_);
        planSeconds_ = secondsSince(planning);
        RunContext::returnFreed();
    }

    // The records' bound in full, and the copy bound's other readings.
    void raiseBounds() {
        raise(lowerBoundOf(segments_, scratch_, ctx_));
        for (const READING reading : readingsOf(layout_.target.size())) {
            if (!reading.backwards && !reading.lastFirst) continue;
            copyBoundInto(layout_, reading, ctx_, copied_);
            RunContext::returnFreed();
        }
        raise(copied_);
    }

    void otherPairings() {
        improveGreedyParse(layout_, ctx_, parse_);
        RunContext::returnFreed();
        if (ctx_.improved && parse_.size() < firstPhrases_)
            ctx_.improved(parseJoins(layout_, parse_), std::min(result_.lower, parseJoins(layout_, parse_)));
        held_.set(heapBytes(layout_.text) + heapBytes(layout_.offset) + heapBytes(layout_.target) +
                  heapBytes(parse_));
    }

    // The solver between the bound and the pathway; true when its model did not fit and it did not
    // prove the pathway optimal, which leaves the time to the pathway search alone.
    bool solve() {
        // A budget of work takes the sides by turns on one thread, where a seed gives the same run.
        SAT_OUTCOME sat = solveIndex(layout_, parse_, result_.lower, ctx_, kSatMaxLiterals,
                                     ctx_.workBudget != 0 ? 1 : ctx_.tuning.solverThreads);
        result_.stats.solverCalls = sat.stats.solves;
        result_.stats.searchMoves = sat.stats.searchMoves;
        if (sat.tried) result_.engine = ENGINE::SAT;
        // Left out for the memory its model would take: not a stop, only greedy's and copies' answers.
        solverLeftOut_ = !sat.tried && ctx_.stopped == StopReason::memory;
        if (solverLeftOut_) ctx_.stopped = StopReason::none;
        // The solver proved the bound when its cores took it past what was proven before, whether
        // or not the run went on to the optimum.
        if (sat.solverProved || (sat.solverRaised && sat.lower > result_.lower))
            result_.proof = PROOF::SOLVER;
        result_.lower = std::max(result_.lower, sat.lower);
        parse_ = std::move(sat.best);
        return !sat.tried && !sat.optimal;
    }

    // Where the model does not fit, the pathway search alone takes the time or the work left.
    void searchAlone() {
        if (!(ctx_.tuning.anytime || ctx_.workBudget != 0) || !ctx_.tuning.pathwaySearch ||
            !ctx_.tuning.searchAlone || ctx_.stopped != StopReason::none)
            return;
        const std::uint64_t greedy = parseJoins(layout_, parse_);
        parse_ = refineUntilStopped(layout_, parse_, result_.lower, ctx_, result_.stats.searchMoves);
        if (parseJoins(layout_, parse_) < greedy) result_.engine = ENGINE::LOCAL;
    }

    const std::vector<std::string>& targets_;
    RunContext& ctx_;
    const Clock::time_point begun_;
    INDEX_RESULT result_;
    HeldBytes held_;  // the layout and the best parse
    const LAYOUT layout_;
    const Pieces segments_;
    BoundScratch scratch_;
    std::uint64_t copied_ = 0;  // the copy bound, of the part read so far when stopped
    PARSE parse_;
    PLANNED first_;
    double planSeconds_ = 0;
    bool answered_ = false;
    std::uint64_t firstPhrases_ = 0;
    bool solverLeftOut_ = false;
};

}  // namespace

INDEX_RESULT indexEngine(const std::vector<std::string>& targets, RunContext& ctx) {
    ENGINE_RUN run(targets, ctx);
    if (!run.firstAnswer()) return run.unplanned();
    run.improve();
    run.planBetter();
    return run.answer();
}

}  // namespace motifloom
