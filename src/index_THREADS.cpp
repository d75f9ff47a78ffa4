#include "index_THREADS.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace motifloom {

namespace {

constexpr double kLeastShare = 0.125;

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Where a run has a budget of work, turns are measured in work, so that they fall the same on any
// machine: a second is then a unit of effort.
struct TURN_CLOCK {
    const SAT_BOARD& board;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    std::uint64_t spentAt = board.spent();

    double since() const {
        if (!board.budgeted()) return secondsSince(at);
        return static_cast<double>(board.spent() - spentAt) / static_cast<double>(kWorkPerEffort);
    }
    void reset() {
        at = std::chrono::steady_clock::now();
        spentAt = board.spent();
    }
};

// The pathway search's turn on the descent's thread, for about `seconds`: from the best known
// pathway when that is better than its own. Each better pathway it finds goes to the board at
// once, since a turn may outlast the run, and the last to the descent as its start. True when it
// found one.
bool searchTurn(SAT_SOLVING& s, double seconds) {
    REFINE& search = *s.search;
    if (std::optional<PARSE> better = s.board.bestBelow(search.joins())) search.startFrom(*better);
    // Between looks at the clock and the board: a move reparses the targets, so a stop waits for
    // a few milliseconds of moves at most, whatever the length.
    const std::uint64_t chunk =
        std::max<std::uint64_t>(10, 2000000 / std::max<std::size_t>(1, s.layout.text.size()));
    const TURN_CLOCK from{s.board};
    // With a budget the turn ends after the same move on any machine.
    const std::uint64_t cap =
        s.board.budgeted()
            ? search.work() +
                  static_cast<std::uint64_t>(seconds * static_cast<double>(kWorkPerEffort / kWorkPerPlace)) +
                  1
            : UINT64_MAX;
    std::optional<PARSE> handed;
    do {
        const std::uint64_t work = search.work(), moves = search.moves();
        const bool better = search.improve(chunk, cap);
        // What the chunk found and did goes on the board before its work is spent: a budget that
        // the spending ends leaves the board as it was at that move, whenever its caller reads it.
        if (better && search.joins() < s.board.bestJoins()) {
            handed = search.parse();
            s.board.offer(*handed, true);
        }
        s.board.noteSearch(search.moves() - moves);
        s.board.spend((search.work() - work) * kWorkPerPlace);
    } while (!s.board.over() && (s.board.budgeted() ? search.work() < cap : from.since() < seconds));
    if (handed && !s.board.over()) s.descent->rephase(phasesOf(s.model, *handed));
    return handed.has_value();
}

// The descent and the pathway search share the descent's thread by time: once the descent has had
// a slice since the search's last turn, the search gets a share of that as its turn. Its share
// starts at an eighth and doubles each turn until it first cools; a turn that finds a better pathway
// makes it whole, and one that finds none halves it, down to an eighth. Inputs the descent settles
// within a slice (a quarter of a second, unless tuned) never wait for the search, and where the
// descent alone proves the best (short inputs) the search takes little from it: DNA of 128 proves
// in 1.0 to 1.2 s, and took 1.6 with whole turns until the search had cooled. (Turns two or four
// times as long as the descent's ended within 1% of whole ones on random ACGT and genes of 500 and
// 2,000 and prose of 1,000 in 10 s.)
void shareWithSearch(SAT_SOLVING& s) {
    if (!s.searching) return;
    struct Turns {
        TURN_CLOCK since;
        double share = kLeastShare;
    };
    auto turns = std::make_shared<Turns>(Turns{TURN_CLOCK{s.board}});
    s.descent->between([&s, turns] {
        const double had = turns->since.since();
        if (had < s.slice) return;
        if (!s.search) {
            // Not polled: the solver's inputs are short enough to take it at once.
            RunContext quiet;
            s.suffix = std::make_unique<SUFFIX>(suffixOf(s.layout, quiet));
            s.search = std::make_unique<REFINE>(s.layout, *s.suffix, s.seed);
        }
        double& share = turns->share;
        if (searchTurn(s, had * share)) {
            share = 1;
        } else {
            share = s.search->settled() ? std::max(kLeastShare, share / 2) : std::min(1.0, share * 2);
        }
        turns->since.reset();
    });
}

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
        s.descent->rephase(std::move(s.phases));
        shareWithSearch(s);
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
