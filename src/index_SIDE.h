#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "index_BOARD.h"
#include "index_COUNT.h"
#include "index_MODEL.h"
#include "run.h"

namespace CaDiCaL {
class Solver;
class Terminator;
}  // namespace CaDiCaL

namespace motifloom {

// Thrown out of a side's turn when the run is over: stopped, or solved by the other side.
struct Halted {};

// One solver over the model, and what each side does with it: load, solve, pass its models and
// the crossings they show to the board, and take the other side's crossings.
class SAT_SIDE {
public:
    static constexpr int kClimb = 0, kDescent = 1;

    SAT_SIDE(int me, const SAT_MODEL& model, SAT_BOARD& board);
    SAT_SIDE(const SAT_SIDE&) = delete;
    SAT_SIDE& operator=(const SAT_SIDE&) = delete;
    ~SAT_SIDE();

    // The first `size` literals of `base`, whose variables number `vars`, each of them tried false
    // first: most reuses and sources are false in any parse.
    void load(const std::vector<int>& base, std::size_t size, int vars);
    // Moves the clauses `from` has made since into the solver.
    void load(CLAUSES& from, RunContext& steps);
    void add(const std::vector<int>& clause);
    void assume(int lit);
    void phase(int lit);
    // The literals of `assumed` the last call that failed needed.
    std::vector<int> failed(const std::vector<int>& assumed);

    // One call within `conflicts`: 10 a model, 20 none, 0 out of conflicts. Throws Halted when
    // the run is over.
    int solve(int conflicts);
    // Adds the crossings the other side found since.
    void takeCrossings();
    // Forbids the crossing sources the model shows, here and for the other side; false when none.
    bool forbidCrossings();
    // Offers the model's parse to the board.
    void takeModel();

private:
    int me_;
    const SAT_MODEL& model_;
    SAT_BOARD& board_;
    std::unique_ptr<CaDiCaL::Terminator> halt_;
    std::unique_ptr<CaDiCaL::Solver> solver_;
};

}  // namespace motifloom
