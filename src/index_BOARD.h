#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "index_OUTCOME.h"
#include "index_PARSE.h"

namespace motifloom {

// What the solver's sides share while they run: the best parse and the proven bound, the
// counters, and the crossing sources each side found, which the other adds before its next call.
// It alone takes the lock. The run is over once the best parse meets the bound, or it is ended.
class SAT_BOARD {
public:
    static constexpr int kSides = 2;

    // From `start`, taking its phrases less `targets` joins, and a bound proven before: over at
    // once when they meet.
    SAT_BOARD(PARSE start, std::uint64_t targets, std::uint64_t lower);

    // Raises the proven bound; true when that made the best parse optimal. `bySolver` says the
    // solver proved it.
    bool raise(std::uint64_t bound, bool bySolver);
    // Takes a parse as the best when it takes fewer joins; `searched` when the pathway search, not
    // a model, found it.
    void offer(PARSE parse, bool searched = false);
    // A copy of the best parse when it takes fewer than `joins`.
    std::optional<PARSE> bestBelow(std::uint64_t joins);
    std::uint64_t bestJoins();
    // The best's joins, and where it cuts into `cutAt` when given; nothing once it is optimal.
    std::optional<std::uint64_t> bestWhileOpen(std::vector<char>* cutAt = nullptr);

    // Crossing pairs side `side` found, for the other; and those the other found since `side`
    // last asked.
    void shareCrossings(int side, const std::vector<std::pair<int, int>>& pairs);
    std::vector<std::pair<int, int>> crossingsFor(int side);

    void noteSolve(bool gaveModel, double seconds);
    void noteWindow();
    void noteSearch(std::uint64_t moves);
    void noteCore(std::uint64_t bound);  // a core proved `bound`
    void noteBuild(const SAT_STATS& sizes, double seconds);
    void setTried(bool tried);
    // Tells `improved` of each better pathway or bound while the run goes on, never after it ended:
    // its caller may be gone by then.
    void tell(std::function<void(std::uint64_t joins, std::uint64_t lower)> improved);

    // A budget of work for the run (0: none): the solvers' checks and the pathway search's work are
    // spent from it, and the run ends once it is gone.
    void setBudget(std::uint64_t work) { budget_ = work; }
    bool budgeted() const { return budget_ != 0; }
    // Spends `work`; true, and the run ended, once the budget is gone.
    bool spend(std::uint64_t work);
    std::uint64_t spent() const { return spent_; }

    // Ends the run; with an error, the first one is kept for the caller.
    void end(std::exception_ptr error = nullptr);
    const std::atomic<bool>& halt() const { return halt_; }
    bool over() const { return halt_; }
    // Waits up to `wait` for the run to end; true when it has.
    bool waitEnded(std::chrono::milliseconds wait);

    SAT_OUTCOME outcome();
    std::exception_ptr error();

private:
    // The one place that calls the best optimal: it meets the bound. Under the lock.
    bool settleLocked(bool bySolver);
    bool raiseLocked(std::uint64_t bound, bool bySolver);
    void tellLocked();
    void endLocked();

    std::mutex mu_;
    std::condition_variable ended_;
    std::atomic<bool> halt_{false};
    SAT_OUTCOME out_;
    std::uint64_t targets_ = 0;
    std::uint64_t bestJoins_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::exception_ptr error_;
    std::uint64_t budget_ = 0;
    std::atomic<std::uint64_t> spent_{0};
    std::vector<std::pair<std::pair<int, int>, int>> crossings_;  // each with the side that found it
    std::size_t seen_[kSides] = {0, 0};
    std::function<void(std::uint64_t, std::uint64_t)> improved_;
};

}  // namespace motifloom
