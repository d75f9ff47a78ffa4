#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "index_BOARD.h"
#include "index_CLIMB.h"
#include "index_DESCENT.h"
#include "index_MODEL.h"
#include "index_REFINE.h"
#include "index_SUFFIX.h"
#include "run.h"

namespace motifloom {

// Everything a run of the solver holds, shared by the threads that run its sides: the model, the
// board, and the sides once they are set up. The model as built is loaded by each side on its own
// thread: a solver's memory then lives in that thread's arena, and a free on the caller's thread
// after a stop never waits for the allocator to tidy what the solvers freed (0.1 to 0.2 s on
// 10,000 bytes).
struct SAT_SOLVING {
    SAT_SOLVING(const LAYOUT& given, PARSE start, std::uint64_t lower)
        : layout(given), board(std::move(start), given.offset.size() - 1, lower) {}

    LAYOUT layout;  // its own: a side may still run a moment after the caller has returned
    SAT_BOARD board;
    SAT_MODEL model;
    std::vector<int> base;          // the clauses as built, until both sides have them
    std::size_t climbLiterals = 0;  // the climb's part of `base`: all but the count over all cuts
    int baseVars = 0;
    std::atomic<int> loading{2};
    // What each side starts from.
    std::vector<int> soft;                    // the climb's: every open cut
    std::uint64_t cost = 0;                   // joins proven before the climb starts
    std::vector<std::vector<int>> seedCores;  // the climb's first cores
    std::vector<int> atLeast;                 // the descent's count over all cuts, if any
    std::vector<int> phases;                  // the descent's start: the given parse's literals
    std::uint64_t windowRoom = 0;
    bool searching = false;  // the pathway search takes turns with the descent
    double slice = 0;        // the descent's time before the search's next turn
    std::uint64_t seed = 0;  // of the pathway search's moves
    // Made on their own threads; they go before what they refer to.
    std::unique_ptr<SAT_CLIMB> climb;
    std::unique_ptr<SAT_DESCENT> descent;
    std::unique_ptr<SUFFIX> suffix;  // the pathway search's, made with it
    std::unique_ptr<REFINE> search;
};

// The sides on threads of their own, or by turns on one, watched from the caller's thread, which
// alone may ask `ctx` whether to stop. A solver may spend a while in one step it cannot interrupt
// (freeing its clauses, say), and tearing a large one down takes longer still: where the caller
// takes leftovers, a stopped run leaves the threads to end on their own, the last owner of the
// state frees it, and the run returns at once. Otherwise they end, and it is freed, before.
class SAT_THREADS {
public:
    SAT_THREADS(RunContext& ctx, std::shared_ptr<SAT_SOLVING> state);
    SAT_THREADS(const SAT_THREADS&) = delete;
    SAT_THREADS& operator=(const SAT_THREADS&) = delete;
    ~SAT_THREADS();

    SAT_SOLVING& state() { return *state_; }
    // Runs the sides until the board ends or `ctx` asks to stop: then `ctx.stopped` says so. An
    // exception from the stop poll or a side passes on.
    void run(int threads);

    std::uint64_t bytes = 0;  // what the state holds, for whoever frees it

private:
    RunContext& ctx_;
    std::shared_ptr<SAT_SOLVING> state_;
    std::vector<std::thread> workers_;
};

}  // namespace motifloom
