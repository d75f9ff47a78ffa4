/*
 * Builds a totalizer as a tree of nodes over ranges of the inputs, each leaf's one output being
 * its input. Widening walks the tree from the root. For each node it adds the clauses that tie its
 * children's outputs to its own, and leaves out those already added at a narrower width.
 * countLiterals gives a size for a whole build from counts alone.
 */
#include "index_COUNT.h"

#include <algorithm>
#include <utility>

namespace motifloom {

COUNT::COUNT(std::vector<int> inputs) : inputs_(std::move(inputs)) {
    // With no inputs there are no nodes, so widen does nothing and outputs() stays empty.
    if (inputs_.empty()) return;
    // Widening recurses left, then right, then the node itself: from nothing, it numbers the
    // variables and orders the clauses as a totalizer built whole, in one pass.
    nodes_.push_back({0, inputs_.size(), 0, 0, {}});
    // The loop walks nodes_ while it appends to it, splitting each range at its middle: five
    // inputs give [0,5), then [0,2) and [2,5).
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
        const std::size_t from = nodes_[k].from, to = nodes_[k].to;
        if (to - from == 1) {
            nodes_[k].out = {inputs_[from]};
            continue;
        }
        const std::size_t mid = from + (to - from) / 2;
        nodes_[k].left = nodes_.size();
        nodes_.push_back({from, mid, 0, 0, {}});
        nodes_[k].right = nodes_.size();
        nodes_.push_back({mid, to, 0, 0, {}});
    }
}

void COUNT::widen(std::size_t width, CLAUSES& to, RunContext& steps) {
    if (!nodes_.empty()) grow(0, width, to, steps);
}

void COUNT::grow(std::size_t node, std::size_t width, CLAUSES& to, RunContext& steps) {
    if (nodes_[node].to - nodes_[node].from == 1) return;
    const std::size_t had = nodes_[node].out.size();
    const std::size_t hadA = nodes_[nodes_[node].left].out.size();
    const std::size_t hadB = nodes_[nodes_[node].right].out.size();
    grow(nodes_[node].left, width, to, steps);
    grow(nodes_[node].right, width, to, steps);
    Node& n = nodes_[node];
    const std::vector<int>& a = nodes_[n.left].out;
    const std::vector<int>& b = nodes_[n.right].out;
    // A node has no more outputs than its children together, and never fewer than it had.
    const std::size_t wide = std::min(a.size() + b.size(), std::max(width, had));
    while (n.out.size() < wide) n.out.push_back(to.fresh());
    // a[i-1] and b[j-1] force out[i+j-1]; the pairs said before are not said again.
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size() && i + j <= n.out.size(); ++j) {
            steps.tick();
            // A pair inside all three earlier widths was emitted in an earlier call; i+j of zero
            // forces nothing.
            if (i + j == 0 || (i <= hadA && j <= hadB && i + j <= had)) continue;
            if (i > 0) to.lits.push_back(-a[i - 1]);
            if (j > 0) to.lits.push_back(-b[j - 1]);
            to.add({n.out[i + j - 1]});
        }
    }
}

std::uint64_t countLiterals(std::size_t n, std::size_t width) {
    if (n <= 1) return 0;
    const std::size_t a = n / 2, b = n - n / 2;
    // Every pair (i, j) from 0..a by 0..b is counted at four literals, the most a clause and its
    // zero take. Two inputs at width 2 give 2*2*4 = 16, while the three clauses made take 10.
    const std::uint64_t here =
        static_cast<std::uint64_t>(std::min(a, width) + 1) * (std::min(b, width) + 1) * 4;
    return here + countLiterals(a, width) + countLiterals(b, width);
}

}  // namespace motifloom
