#include "index_THREADS.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace motifloom {

namespace {

void setUp(SAT_SOLVING& s, int me) {
    if (me == SAT_SIDE::kClimb) {
        s.climb = std::make_unique<SAT_CLIMB>(s.model, s.board, s.baseVars, s.cost, std::move(s.soft));
        s.climb->side().load(s.base, s.climbLiterals, s.baseVars);
    } else {
        s.descent =
            std::make_unique<SAT_DESCENT>(s.model, s.board, s.baseVars, std::move(s.atLeast), s.windowRoom);
        s.descent->side().load(s.base, s.base.size(), s.baseVars);
    }
    if (--s.loading == 0) std::vector<int>().swap(s.base);
    // The descent starts from the given parse: its first model is then close to it.
    if (me == SAT_SIDE::kDescent) {
        for (int l : s.phases) s.descent->side().phase(l);
    } else {
        s.climb->start(std::move(s.seedCores));
    }
}

// A side on a thread of its own: a call that runs out of conflicts comes back to take what the
// other found, and its next budget is twice as large.
void alone(SAT_SOLVING& s, int me) {
    setUp(s, me);
    if (me == SAT_SIDE::kDescent && !s.descent->counted()) {
        while (!s.board.over()) s.descent->sweepRound();
        return;
    }
    for (int budget = 1000; !s.board.over();) {
        if ((me == SAT_SIDE::kClimb ? s.climb->step(budget) : s.descent->step(budget)) != 0) continue;
        budget = std::min(2 * budget, 1 << 20);
        if (me == SAT_SIDE::kDescent) s.descent->sweeps();
    }
}

// Both on one thread. Each keeps its turn while it makes progress within its budget. Where cores
// are cheap they come within the least budget; where they are not, the descent is the better bet,
// so the climb gets a sixteenth of its budget (a quarter took a fifth longer on 2 and 4 letters,
// and no less on prose).
void byTurns(SAT_SOLVING& s) {
    setUp(s, SAT_SIDE::kClimb);
    setUp(s, SAT_SIDE::kDescent);
    SAT_CLIMB& climb = *s.climb;
    SAT_DESCENT& descent = *s.descent;
    for (int budget = 1000; !s.board.over(); budget = std::min(2 * budget, 1 << 24)) {
        for (int result = 20; result != 0 && !s.board.over();)
            result = climb.step(std::max(1000, budget / 16));
        if (!descent.counted()) {
            // One sweep of each size, then the climb's turn again.
            for (std::size_t size = SAT_DESCENT::kWindow;
                 size <= SAT_DESCENT::kLargestCountedWindow && !s.board.over(); size *= 2)
                descent.sweep(size);
            continue;
        }
        for (int result = 10; result != 0 && !s.board.over();) result = descent.step(budget);
        if (!s.board.over()) descent.sweeps();
    }
}

// Runs `work` on a thread of its own that keeps the state alive; what it throws ends the run.
template <typename Work>
std::thread start(const std::shared_ptr<SAT_SOLVING>& state, Work work) {
    return std::thread([state, work] {
        try {
            work(*state);
        } catch (const Halted&) {
        } catch (...) {
            state->board.end(std::current_exception());
        }
    });
}

}  // namespace

SAT_THREADS::SAT_THREADS(RunContext& ctx, std::shared_ptr<SAT_SOLVING> state)
    : ctx_(ctx), state_(std::move(state)) {}

SAT_THREADS::~SAT_THREADS() {
    state_->board.end();  // on every way out, a thread that was started cannot go on alone
    for (std::thread& w : workers_) {
        if (ctx_.releaseLater) {
            w.detach();
        } else {
            w.join();
        }
    }
    if (ctx_.releaseLater) ctx_.releaseLater(std::move(state_), bytes);
}

void SAT_THREADS::run(int threads) {
    bool asked = false;
    std::exception_ptr pollError;
    auto askedToStop = [&] {
        if (!ctx_.stopRequested) return false;
        try {
            asked = ctx_.stopRequested();
        } catch (...) {
            pollError = std::current_exception();
            asked = true;
        }
        return asked;
    };
    SAT_BOARD& board = state_->board;
    if (!askedToStop()) {
        if (threads >= 2) {
            workers_.push_back(start(state_, [](SAT_SOLVING& s) { alone(s, SAT_SIDE::kClimb); }));
            workers_.push_back(start(state_, [](SAT_SOLVING& s) { alone(s, SAT_SIDE::kDescent); }));
        } else {
            workers_.push_back(start(state_, [](SAT_SOLVING& s) { byTurns(s); }));
        }
        while (!board.waitEnded(std::chrono::milliseconds(5))) {
            if (askedToStop()) board.end();
        }
    }
    if (pollError) std::rethrow_exception(pollError);
    if (const std::exception_ptr error = board.error()) std::rethrow_exception(error);
    if (asked && !board.outcome().optimal) ctx_.stopped = StopReason::asked;
}

}  // namespace motifloom
