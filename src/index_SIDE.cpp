/*
 * Wraps one CaDiCaL solver for a side of the search. Clauses go in through the two loads and add,
 * solve runs a call under a conflict limit while the Halt terminator draws on the board's work
 * budget, and a satisfying model is turned into a parse offered to the board or into crossing
 * clauses shared with the other side. Halted leaves load and solve once the board is over, so a
 * side's loop can end from inside either.
 */
#include "index_SIDE.h"

#include <cadical.hpp>
#include <chrono>

namespace motifloom {

namespace {

// Ends a solver's call once the run is over. The solver asks it every so often as it works, the
// same number of times for the same calls, so each ask is spent as work from the run's budget.
class Halt : public CaDiCaL::Terminator {
public:
    explicit Halt(SAT_BOARD& board) : board_(board) {}
    // The board is checked first, so nothing more is spent once the run is over; true from either
    // ends the solver's call.
    bool terminate() override { return board_.over() || board_.spend(kWorkPerSolverCheck); }

private:
    SAT_BOARD& board_;
};

}  // namespace

SAT_SIDE::SAT_SIDE(int me, const SAT_MODEL& model, SAT_BOARD& board)
    : me_(me),
      model_(model),
      board_(board),
      halt_(std::make_unique<Halt>(board)),
      solver_(std::make_unique<CaDiCaL::Solver>()) {
    // halt_ is declared before solver_, so the solver is destroyed first and never holds a
    // terminator that is gone.
    solver_->connect_terminator(halt_.get());
}

SAT_SIDE::~SAT_SIDE() = default;

void SAT_SIDE::load(const std::vector<int>& base, std::size_t size, int vars) {
    solver_->reserve(vars);
    for (std::size_t k = 0; k < size; ++k) {
        // Looks at the board every 65,536 literals, from the first, so loading a large base can be
        // abandoned midway.
        if ((k & 0xffff) == 0 && board_.over()) throw Halted{};
        solver_->add(base[k]);
    }
    for (int v = 1; v <= vars; ++v) solver_->phase(-v);
}

void SAT_SIDE::load(CLAUSES& from, RunContext& steps) {
    for (int l : from.lits) {
        steps.tick();
        solver_->add(l);
    }
    from.lits.clear();
}

void SAT_SIDE::add(const std::vector<int>& clause) {
    for (int l : clause) solver_->add(l);
    solver_->add(0);
}

void SAT_SIDE::assume(int lit) { solver_->assume(lit); }

void SAT_SIDE::phase(int lit) { solver_->phase(lit); }

std::vector<int> SAT_SIDE::failed(const std::vector<int>& assumed) {
    std::vector<int> out;
    for (int l : assumed) {
        if (solver_->failed(-l)) out.push_back(l);
    }
    return out;
}

int SAT_SIDE::solve(int conflicts) {
    // The limit applies to the next solve only, so each call sets its own.
    solver_->limit("conflicts", conflicts);
    const auto from = std::chrono::steady_clock::now();
    const int result = solver_->solve();
    board_.noteSolve(result == 10,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
    // Checked after the call is noted, so its time still counts; a call the terminator cut
    // surfaces as Halted, not as 0.
    if (board_.over()) throw Halted{};
    return result;
}

void SAT_SIDE::takeCrossings() {
    for (const auto& [a, b] : board_.crossingsFor(me_)) add({-a, -b});
}

bool SAT_SIDE::forbidCrossings() {
    const std::vector<std::pair<int, int>> found =
        crossingSources(model_, [this](int v) { return solver_->val(v); });
    if (found.empty()) return false;
    for (const auto& [a, b] : found) add({-a, -b});
    board_.shareCrossings(me_, found);
    return true;
}

void SAT_SIDE::takeModel() {
    board_.offer(decodeParse(model_, [this](int v) { return solver_->val(v); }));
}

}  // namespace motifloom
