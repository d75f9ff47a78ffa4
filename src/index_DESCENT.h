#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "index_BOARD.h"
#include "index_COUNT.h"
#include "index_MODEL.h"
#include "index_SIDE.h"
#include "run.h"

namespace motifloom {

// The descent from above: it asks for a parse with fewer joins than the best, through a count
// over all open cuts, and finds the parses; a call that fails proves the best optimal. Where one
// call over every cut runs out of conflicts, windows of the text are searched instead, the best
// parse's cuts kept outside each window. Without a count over all cuts (long inputs) each window
// has a count of its own, and the windows are all it does.
class SAT_DESCENT {
public:
    // `atLeast`: the outputs of the count over all open cuts, none without it. `windowRoom`:
    // the literals the windows' counts may take.
    SAT_DESCENT(const SAT_MODEL& model, SAT_BOARD& board, int vars, std::vector<int> atLeast,
                std::uint64_t windowRoom);

    SAT_SIDE& side() { return side_; }
    bool counted() const { return !atLeast_.empty(); }
    // Has the solver try `phases`, a pathway's literals, first: its next models are then close.
    void rephase(std::vector<int> phases);
    // Called between calls, so that other work can take turns on the descent's thread.
    void between(std::function<void()> pause) { pause_ = std::move(pause); }
    // One call over all cuts within `conflicts`: 10 a better parse, 20 the best is optimal, 0 out
    // of conflicts.
    int step(int conflicts);
    // Windows of `size` open boundaries across the text, each half over the last; true when one
    // gave a better parse.
    bool sweep(std::size_t size);
    // After a call over all cuts that ran out of conflicts: windows while they find better parses,
    // and larger windows next time once they stop.
    void sweeps();
    // Without the count over all cuts: a round of sweeps from small windows to the largest whose
    // counts stay small, each size while it finds better.
    void sweepRound();

    static constexpr std::size_t kWindow = 32, kLargestCountedWindow = 128;

private:
    static constexpr std::size_t kWindowConflicts = 5000;
    // A better parse that keeps the best one's cuts outside open boundaries [from, to).
    int windowStep(int conflicts, std::size_t from, std::size_t to);
    // The literal that holds the window's cuts under `inside`; 0 when its count has no room.
    int fewerInside(std::size_t from, std::size_t to, std::size_t inside);

    SAT_SIDE side_;
    const SAT_MODEL& model_;
    SAT_BOARD& board_;
    std::vector<int> atLeast_;
    std::vector<int> phased_;
    std::function<void()> pause_;
    std::size_t window_ = kWindow;
    CLAUSES made_;  // the windows' counts, on the way into the solver
    std::map<std::pair<std::size_t, std::size_t>, COUNT> windowCounts_;
    std::uint64_t windowRoom_ = 0;
    RunContext work_;
};

}  // namespace motifloom
