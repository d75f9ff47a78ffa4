#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index_BOARD.h"
#include "index_COUNT.h"
#include "index_MODEL.h"
#include "index_SIDE.h"
#include "run.h"

namespace motifloom {

// The climb from below, by cores: it asks for a parse in which every soft literal (an open cut,
// at first) stays false. Each failure gives a core, soft literals of which one must hold: a join
// proven. The core is trimmed where that is cheap, then relaxed: its literals leave the soft, and
// a count over them that allows one more takes their place. A new count is then exhausted: each
// more it must allow, found cheaply on its own, is one more join. It finds the bounds where a
// count over all cuts is hopeless (long inputs with few repeats, prose).
class SAT_CLIMB {
public:
    // Proven so far: `cost` joins; `soft` the literals still hoped false.
    SAT_CLIMB(const SAT_MODEL& model, SAT_BOARD& board, int vars, std::uint64_t cost, std::vector<int> soft);

    SAT_SIDE& side() { return side_; }
    // Starts from cores known before the first call, which share no literal.
    void start(std::vector<std::vector<int>> cores);
    // One round within `conflicts` a call: 10 a model, 20 cores only, 0 out of conflicts.
    int step(int conflicts);

private:
    std::vector<int> trim(std::vector<int> core);
    void relax(std::vector<std::vector<int>> cores);
    void exhaust(std::size_t c);
    // Output k of count c, widening the count where it has none yet.
    int output(std::size_t c, std::size_t k);
    void widen(std::size_t c, std::size_t width);

    SAT_SIDE side_;
    SAT_BOARD& board_;
    CLAUSES made_;  // the counts' clauses, on the way into the solver
    std::vector<COUNT> counts_;
    std::unordered_map<int, std::pair<std::size_t, std::size_t>> outputOf_;  // (count, k)
    std::vector<int> soft_;                                                  // each true one costs a join
    std::uint64_t cost_ = 0;
    RunContext work_;  // the counts' steps, which must not poll the caller
};

}  // namespace motifloom
