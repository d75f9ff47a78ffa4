#include "index_DESCENT.h"

#include <algorithm>

namespace motifloom {

SAT_DESCENT::SAT_DESCENT(const SAT_MODEL& model, SAT_BOARD& board, int vars, std::vector<int> atLeast,
                         std::uint64_t windowRoom)
    : side_(SAT_SIDE::kDescent, model, board),
      model_(model),
      board_(board),
      atLeast_(std::move(atLeast)),
      windowRoom_(windowRoom) {
    made_.vars = vars;
}

void SAT_DESCENT::rephase(std::vector<int> phases) {
    for (int l : phased_) side_.phase(-l);
    for (int l : phases) side_.phase(l);
    phased_ = std::move(phases);
}

int SAT_DESCENT::step(int conflicts) {
    side_.takeCrossings();
    // The other side may have just met the bound, leaving no count below the best to ask for.
    const std::optional<std::uint64_t> below = board_.bestWhileOpen();
    if (!below) throw Halted{};
    side_.assume(-atLeast_[*below - model_.forced - 1]);
    const int result = side_.solve(conflicts);
    if (result == 10 && !side_.forbidCrossings()) side_.takeModel();
    if (result == 20) board_.raise(*below, true);
    if (pause_) pause_();
    return result;
}

int SAT_DESCENT::fewerInside(std::size_t from, std::size_t to, std::size_t inside) {
    COUNT& count = windowCounts_[{from, to}];
    const std::size_t had = count.outputs().size();
    if (had < inside) {
        // Counts stay in the solver once made, and widen in place: past their room, only the
        // outputs made serve.
        const std::uint64_t literals =
            countLiterals(to - from, inside) - (had == 0 ? 0 : countLiterals(to - from, had));
        if (literals > windowRoom_) return 0;
        windowRoom_ -= literals;
        if (had == 0) {
            std::vector<int> cuts;
            for (std::size_t k = from; k < to; ++k) cuts.push_back(model_.cut[model_.openAt[k]]);
            count = COUNT(std::move(cuts));
        }
        count.widen(inside, made_, work_);
        side_.load(made_, work_);
    }
    return -count.outputs()[inside - 1];
}

int SAT_DESCENT::windowStep(int conflicts, std::size_t from, std::size_t to) {
    side_.takeCrossings();
    const std::vector<std::uint64_t>& openAt = model_.openAt;
    std::vector<char> cutThere(model_.n + 1, 0);
    const std::optional<std::uint64_t> below = board_.bestWhileOpen(&cutThere);
    if (!below) throw Halted{};
    to = std::min(to, openAt.size());
    int fewer = 0;  // the count asked to stay under
    if (atLeast_.empty()) {
        // Outside the window the cuts stay, so fewer inside is a better parse.
        std::size_t inside = 0;
        for (std::size_t k = from; k < to; ++k) inside += cutThere[openAt[k]];
        if (inside == 0) return 20;
        fewer = fewerInside(from, to, inside);
        if (fewer == 0) return 20;
    } else {
        fewer = -atLeast_[*below - model_.forced - 1];
    }
    auto fix = [&](std::size_t k) {
        const std::uint64_t b = openAt[k];
        side_.assume(cutThere[b] ? model_.cut[b] : -model_.cut[b]);
    };
    // The solver takes assumptions in order, and a conflict near the window undoes those taken
    // after the ones it involves. Without the count over all cuts, the windows are all the
    // descent does: there the cuts far from the window go first (windows on 10,000 bytes then
    // take a quarter of the time). With it, text order left the proofs of short inputs faster.
    if (!atLeast_.empty()) {
        side_.assume(fewer);
        for (std::size_t k = 0; k < openAt.size(); ++k) {
            if (k < from || k >= to) fix(k);
        }
    } else {
        for (std::size_t left = 0, right = openAt.size(); left < from || right > to;) {
            if (right > to && (left >= from || right - to > from - left)) {
                fix(--right);
            } else {
                fix(left++);
            }
        }
        side_.assume(fewer);
    }
    board_.noteWindow();
    const int result = side_.solve(conflicts);
    if (result == 10 && !side_.forbidCrossings()) side_.takeModel();
    if (pause_) pause_();
    return result;
}

bool SAT_DESCENT::sweep(std::size_t size) {
    const std::size_t open = model_.openAt.size();
    std::vector<std::size_t> starts;
    for (std::size_t from = 0; from < open; from += size / 2) {
        starts.push_back(from);
        if (from + size >= open) break;
    }
    // Without the count over all cuts the inputs are long, and a sweep may not end before the
    // deadline: it starts from the end of the text, where more lies before a window to reuse. The
    // greedy's parse is further from the best there (random ACGT of 10,000 ends 34 joins lower
    // in 10 s, genes of 10,000 23), and where sweeps end, no worse.
    if (atLeast_.empty()) std::reverse(starts.begin(), starts.end());
    bool better = false;
    for (const std::size_t from : starts) {
        const std::uint64_t before = board_.bestJoins();
        // A model rejected for crossing sources is tried again, with the pair forbidden.
        for (int round = 0; round < 4; ++round) {
            if (windowStep(kWindowConflicts, from, from + size) != 10) break;
        }
        better = better || board_.bestJoins() < before;
    }
    return better;
}

// Past the whole text the windows would only repeat the call over all cuts, and where that is
// proving the best optimal (short inputs) they find nothing: each size is swept to no avail at
// most once.
void SAT_DESCENT::sweeps() {
    if (window_ >= model_.openAt.size()) return;
    bool better = false;
    while (sweep(window_)) better = true;
    if (!better) window_ *= 2;
}

void SAT_DESCENT::sweepRound() {
    for (std::size_t size = kWindow; size <= kLargestCountedWindow && !board_.over(); size *= 2) {
        while (sweep(size)) {
        }
    }
}

}  // namespace motifloom
