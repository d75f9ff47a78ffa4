#include "index_CLIMB.h"

#include <algorithm>

namespace motifloom {

namespace {

// `from` less the literals of `drop`, in its order.
std::vector<int> without(const std::vector<int>& from, std::vector<int> drop) {
    std::sort(drop.begin(), drop.end());
    std::vector<int> kept;
    for (int l : from) {
        if (!std::binary_search(drop.begin(), drop.end(), l)) kept.push_back(l);
    }
    return kept;
}

}  // namespace

SAT_CLIMB::SAT_CLIMB(const SAT_MODEL& model, SAT_BOARD& board, int vars, std::uint64_t cost,
                     std::vector<int> soft)
    : side_(SAT_SIDE::kClimb, model, board), board_(board), soft_(std::move(soft)), cost_(cost) {
    made_.vars = vars;
}

void SAT_CLIMB::start(std::vector<std::vector<int>> cores) { relax(std::move(cores)); }

void SAT_CLIMB::widen(std::size_t c, std::size_t width) {
    COUNT& count = counts_[c];
    const std::size_t had = count.outputs().size();
    count.widen(width, made_, work_);
    side_.load(made_, work_);
    for (std::size_t k = had; k < count.outputs().size(); ++k) outputOf_[count.outputs()[k]] = {c, k};
}

int SAT_CLIMB::output(std::size_t c, std::size_t k) {
    if (k >= counts_[c].outputs().size()) widen(c, 2 * counts_[c].outputs().size());
    return counts_[c].outputs()[k];
}

// A smaller core gives a tighter count: the core alone often fails on fewer.
std::vector<int> SAT_CLIMB::trim(std::vector<int> core) {
    for (int round = 0; round < 2 && core.size() > 2; ++round) {
        for (int l : core) side_.assume(-l);
        if (side_.solve(1000) != 20) break;
        std::vector<int> smaller = side_.failed(core);
        if (smaller.size() == core.size()) break;
        core.swap(smaller);
    }
    board_.noteCore(++cost_);
    return core;
}

// Puts a count over each core in place of its literals among the soft, allowing one of them.
void SAT_CLIMB::relax(std::vector<std::vector<int>> cores) {
    std::vector<int> all;
    for (const std::vector<int>& core : cores) all.insert(all.end(), core.begin(), core.end());
    std::vector<int> next = without(soft_, std::move(all));
    for (std::vector<int>& core : cores) {
        // A count's output in the core gives way to its next: the count may allow one more.
        for (int l : core) {
            const auto it = outputOf_.find(l);
            if (it == outputOf_.end()) continue;
            const auto [c, k] = it->second;
            if (k + 1 < counts_[c].inputs().size()) next.push_back(output(c, k + 1));
        }
        if (core.size() == 1) {
            side_.add({core[0]});
        } else {
            counts_.emplace_back(std::move(core));
            widen(counts_.size() - 1, 2);
            next.push_back(counts_.back().outputs()[1]);
        }
    }
    soft_.swap(next);
}

void SAT_CLIMB::exhaust(std::size_t c) {
    const int was = counts_[c].outputs()[1];  // the one among the soft
    int now = was;
    for (std::size_t k = 1; k + 1 < counts_[c].inputs().size(); ++k) {
        side_.assume(-now);
        if (side_.solve(1000) != 20) break;
        side_.add({now});
        now = output(c, k + 1);
        board_.noteCore(++cost_);
    }
    if (now == was) return;
    for (int& l : soft_) {
        if (l == was) l = now;
    }
}

int SAT_CLIMB::step(int conflicts) {
    side_.takeCrossings();
    // Cores found with the earlier ones' literals left out share none, so each proves one more
    // join by itself, and they are relaxed together once no more are found.
    std::vector<std::vector<int>> found;
    std::vector<int> open = soft_;
    int result = 20;
    while (!open.empty()) {
        // Taken from the last: newest counts first, then the cuts from the end of the text. That
        // proved a little more on long inputs in 10 s (random ACGT of 10,000: 1,822, not 1,809).
        for (auto l = open.rbegin(); l != open.rend(); ++l) side_.assume(-*l);
        result = side_.solve(conflicts);
        if (result != 20) break;
        found.push_back(trim(side_.failed(open)));
        open = without(open, found.back());
    }
    if (result == 10 && !side_.forbidCrossings()) {
        side_.takeModel();
        if (found.empty()) board_.raise(cost_, true);
    }
    if (!found.empty()) {
        const std::size_t before = counts_.size();
        relax(std::move(found));
        for (std::size_t c = before; c < counts_.size(); ++c) exhaust(c);
    }
    return result;
}

}  // namespace motifloom
