#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "run.h"

namespace motifloom {

// Clauses made but not yet given to a solver: zero-terminated, as the solver takes them, and
// the variables numbered so far.
struct CLAUSES {
    std::vector<int> lits;
    int vars = 0;

    int fresh() { return ++vars; }
    void add(std::initializer_list<int> clause) {
        lits.insert(lits.end(), clause.begin(), clause.end());
        lits.push_back(0);
    }
};

// A count over boolean inputs as a totalizer: output k is forced once more than k inputs hold.
// Only the outputs asked for are made, and asking for more later widens it in place: the outputs
// made stay what they are, so a literal held from before keeps its meaning.
class COUNT {
public:
    COUNT() = default;
    explicit COUNT(std::vector<int> inputs);

    // Makes outputs 0 .. width-1 (no more than there are inputs), adding the clauses they take to
    // `to` and numbering their variables from it. Ticks `steps` once a clause tried.
    void widen(std::size_t width, CLAUSES& to, RunContext& steps);

    const std::vector<int>& inputs() const { return inputs_; }
    // The outputs made so far, outputs()[k] true once more than k inputs hold.
    const std::vector<int>& outputs() const { return nodes_.empty() ? none_ : nodes_.front().out; }

private:
    struct Node {
        std::size_t from = 0, to = 0;     // the inputs it counts
        std::size_t left = 0, right = 0;  // children, for a node over two inputs or more
        std::vector<int> out;
    };
    void grow(std::size_t node, std::size_t width, CLAUSES& to, RunContext& steps);

    std::vector<int> inputs_;
    std::vector<Node> nodes_;  // the root first
    std::vector<int> none_;
};

// The literals, zeros included, of a totalizer over `n` inputs made `width` wide at once: what
// COUNT::widen adds from nothing.
std::uint64_t countLiterals(std::size_t n, std::size_t width);

}  // namespace motifloom
