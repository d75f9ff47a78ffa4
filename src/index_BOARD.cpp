/*
 * Holds what the solver sides and the pathway search share: the best parse and its joins, the
 * proven lower bound, crossing pairs passed between sides, and statistics. Apart from the
 * constructor and the work counter, fields change only under mu_, and the methods ending in Locked
 * expect it already held. Once the bound meets the best joins, the work budget is spent or end is
 * called, halt_ is set and waiters on ended_ are woken.
 */
#include "index_BOARD.h"

#include <algorithm>

namespace motifloom {

SAT_BOARD::SAT_BOARD(PARSE start, std::uint64_t targets, std::uint64_t lower) : targets_(targets) {
    // Joins are phrases less targets: 10 phrases over 3 targets take 7 joins. A lower bound above
    // that is clamped, so the board may start already settled.
    bestJoins_ = start.size() - targets;
    out_.best = std::move(start);
    out_.lower = std::min(lower, bestJoins_);
    settleLocked(false);
}

bool SAT_BOARD::settleLocked(bool bySolver) {
    // Optimal means the proven bound has met the best joins, and the board then halts.
    if (out_.lower < bestJoins_) return false;
    out_.optimal = true;
    if (bySolver) out_.solverProved = true;
    endLocked();
    return true;
}

void SAT_BOARD::endLocked() {
    halt_ = true;
    ended_.notify_all();
}

bool SAT_BOARD::raiseLocked(std::uint64_t bound, bool bySolver) {
    // A bound never passes the best joins found, and the lower bound only rises. The callback
    // hears only of a rise, but settling is checked either way.
    const std::uint64_t lower = std::min(bound, bestJoins_);
    if (lower > out_.lower) {
        out_.lower = lower;
        out_.solverRaised = out_.solverRaised || bySolver;
        tellLocked();
    }
    return settleLocked(bySolver);
}

bool SAT_BOARD::raise(std::uint64_t bound, bool bySolver) {
    const std::lock_guard<std::mutex> lock(mu_);
    return raiseLocked(bound, bySolver);
}

void SAT_BOARD::offer(PARSE parse, bool searched) {
    // Joins are computed before locking. Every offer is counted, but only strictly fewer joins
    // replace the best, stamped with the seconds since start_.
    const std::uint64_t joins = parse.size() - targets_;
    const std::lock_guard<std::mutex> lock(mu_);
    ++(searched ? out_.stats.searchFinds : out_.stats.models);
    if (joins >= bestJoins_) return;
    out_.best = std::move(parse);
    bestJoins_ = joins;
    tellLocked();
    out_.stats.improvements.push_back(
        {std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(), joins, searched});
    settleLocked(false);
}

std::optional<PARSE> SAT_BOARD::bestBelow(std::uint64_t joins) {
    const std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy, and only when strictly better than `joins`.
    if (bestJoins_ >= joins) return std::nullopt;
    return out_.best;
}

void SAT_BOARD::noteSearch(std::uint64_t moves) {
    const std::lock_guard<std::mutex> lock(mu_);
    out_.stats.searchMoves += moves;
}

std::uint64_t SAT_BOARD::bestJoins() {
    const std::lock_guard<std::mutex> lock(mu_);
    return bestJoins_;
}

std::optional<std::uint64_t> SAT_BOARD::bestWhileOpen(std::vector<char>* cutAt) {
    const std::lock_guard<std::mutex> lock(mu_);
    if (out_.optimal) return std::nullopt;
    // Marks each phrase start of the best parse, so `cutAt` must reach past every start.
    if (cutAt != nullptr) {
        for (const PHRASE& ph : out_.best) (*cutAt)[ph.start] = 1;
    }
    return bestJoins_;
}

void SAT_BOARD::shareCrossings(int side, const std::vector<std::pair<int, int>>& pairs) {
    const std::lock_guard<std::mutex> lock(mu_);
    ++out_.stats.crossRounds;
    for (const std::pair<int, int>& p : pairs) crossings_.push_back({p, side});
}

std::vector<std::pair<int, int>> SAT_BOARD::crossingsFor(int side) {
    const std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::pair<int, int>> fresh;
    // seen_[side] is this side's cursor into the shared list: each side gets every other side's
    // pair once, and never its own.
    for (std::size_t& k = seen_[side]; k < crossings_.size(); ++k) {
        if (crossings_[k].second != side) fresh.push_back(crossings_[k].first);
    }
    return fresh;
}

void SAT_BOARD::noteSolve(bool gaveModel, double seconds) {
    const std::lock_guard<std::mutex> lock(mu_);
    // The call the end cut short is not counted: its caller may read the count before or after it.
    if (!halt_) ++out_.stats.solves;
    (gaveModel ? out_.stats.modelSeconds : out_.stats.proofSeconds) += seconds;
}

void SAT_BOARD::noteWindow() {
    const std::lock_guard<std::mutex> lock(mu_);
    ++out_.stats.windows;
}

void SAT_BOARD::noteCore(std::uint64_t bound) {
    const std::lock_guard<std::mutex> lock(mu_);
    ++out_.stats.cores;
    // A rise from a core counts as the solver's own proof.
    raiseLocked(bound, true);
}

void SAT_BOARD::noteBuild(const SAT_STATS& sizes, double seconds) {
    const std::lock_guard<std::mutex> lock(mu_);
    out_.stats.variables = sizes.variables;
    out_.stats.literals = sizes.literals;
    out_.stats.cutVariables = sizes.cutVariables;
    out_.stats.buildSeconds = seconds;
}

void SAT_BOARD::tell(std::function<void(std::uint64_t, std::uint64_t)> improved) {
    const std::lock_guard<std::mutex> lock(mu_);
    improved_ = std::move(improved);
}

void SAT_BOARD::tellLocked() {
    // Runs under mu_, so the callback must not call back into the board; after the halt it is not
    // called.
    if (improved_ && !halt_) improved_(bestJoins_, out_.lower);
}

void SAT_BOARD::setTried(bool tried) {
    const std::lock_guard<std::mutex> lock(mu_);
    out_.tried = tried;
}

bool SAT_BOARD::spend(std::uint64_t work) {
    // A budget of 0 means none. With budget 100 and 95 spent, spend(10) reaches 105 and ends the
    // board; every later call also returns true.
    const std::uint64_t now = spent_.fetch_add(work) + work;
    if (budget_ == 0 || now < budget_) return false;
    const std::lock_guard<std::mutex> lock(mu_);
    out_.budgetSpent = true;
    endLocked();
    return true;
}

void SAT_BOARD::end(std::exception_ptr error) {
    const std::lock_guard<std::mutex> lock(mu_);
    // Only the first error is kept; later ones still end the board.
    if (error && !error_) error_ = error;
    endLocked();
}

bool SAT_BOARD::waitEnded(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mu_);
    // Waits once, for at most `wait`. The result, not the wake-up, tells whether the board has
    // ended.
    if (!halt_) ended_.wait_for(lock, wait);
    return halt_;
}

SAT_OUTCOME SAT_BOARD::outcome() {
    const std::lock_guard<std::mutex> lock(mu_);
    SAT_OUTCOME out = out_;
    // The copy carries the work counted so far, read from the atomic.
    out.work = spent_;
    return out;
}

std::exception_ptr SAT_BOARD::error() {
    const std::lock_guard<std::mutex> lock(mu_);
    return error_;
}

}  // namespace motifloom
