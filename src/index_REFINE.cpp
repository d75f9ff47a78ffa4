#include "index_REFINE.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace motifloom {

namespace {

constexpr std::uint64_t kLongest = 4096;
// What the search holds a byte of the input at the least, beyond the suffix array: the targets'
// parse and its ends, the reused texts' ends, and their occurrences.
constexpr std::uint64_t kBytesPerPlace = 16;
constexpr std::uint64_t kSettledPerByte = 20, kSettledLeast = 20000, kSettledMost = 400000;

std::atomic<MoveWatch*> watch{nullptr};

}  // namespace

void watchMoves(MoveWatch* w) { watch.store(w); }

REFINE::REFINE(const LAYOUT& layout, const SUFFIX& suffix, std::uint64_t seed)
    : layout_(layout), suffix_(suffix), reuses_(layout, suffix), random_(seed) {}

void REFINE::startFrom(const PARSE& parse) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> texts;
    for (const PHRASE& p : parse) {
        if (p.source != kNoSource) texts.emplace_back(p.start, p.end - p.start);
    }
    reuses_.reset(texts);
}

std::uint64_t REFINE::randomPlace() { return random_() % layout_.text.size(); }

// A few adjacent phrases of the targets' parse as one text, if it repeats.
bool REFINE::addSpan() {
    made_ = MoveKind::span;
    const auto [start, end] = reuses_.phraseAt(randomPlace());
    std::uint64_t to = end;
    const std::uint64_t ceiling = targetEnd(layout_, start);
    for (std::uint64_t k = 1 + random_() % 2; k > 0 && to < ceiling; --k) to = reuses_.phraseAt(to).second;
    if (to - start < 2 || to - start > kLongest) return false;
    return reuses_.add(start, to - start);
}

// The longest text at a place that repeats, or a random prefix of it.
bool REFINE::addRepeat() {
    made_ = MoveKind::repeat;
    const std::uint64_t at = randomPlace();
    // Past a few thousand bytes a text costs a move that much to parse, and the greedy's pathway
    // already reuses most of such a repeat.
    const std::uint64_t longest = std::min<std::uint64_t>(longestRepeatAt(suffix_, layout_, at), kLongest);
    if (longest < 2) return false;
    const std::uint64_t len = random_() % 2 == 0 ? longest : 2 + random_() % (longest - 1);
    return reuses_.add(at, len);
}

bool REFINE::dropOne() {
    made_ = MoveKind::drop;
    const std::vector<std::uint32_t>& chosen = reuses_.chosen();
    if (chosen.empty()) return false;
    reuses_.drop(chosen[random_() % chosen.size()]);
    return true;
}

// A text of the set for one a byte longer or shorter at either end.
bool REFINE::shiftOne() {
    made_ = MoveKind::shift;
    const std::vector<std::uint32_t>& chosen = reuses_.chosen();
    if (chosen.empty()) return false;
    const std::uint32_t id = chosen[random_() % chosen.size()];
    if (reuses_.length(id) > kLongest) return false;
    std::uint64_t start = reuses_.place(id), end = start + reuses_.length(id);
    const std::uint64_t floor = *(std::upper_bound(layout_.offset.begin(), layout_.offset.end(), start) - 1);
    const std::uint64_t ceiling = targetEnd(layout_, start);
    switch (random_() % 4) {
        case 0:
            if (start == floor) return false;
            --start;
            break;
        case 1:
            ++start;
            break;
        case 2:
            if (end == ceiling) return false;
            ++end;
            break;
        default:
            --end;
            break;
    }
    if (end - start < 2) return false;
    const bool replace = random_() % 2 == 0;
    if (!replace) made_ = MoveKind::stretch;
    if (replace) reuses_.drop(id);
    return reuses_.add(start, end - start) || replace;
}

bool REFINE::settled() const {
    return moves_ >=
           std::clamp<std::uint64_t>(kSettledPerByte * layout_.text.size(), kSettledLeast, kSettledMost);
}

bool REFINE::improve(std::uint64_t moves, std::uint64_t workCap) {
    bool better = false;
    MoveWatch* const w = watch.load(std::memory_order_relaxed);
    for (std::uint64_t k = 0; k < moves && reuses_.work() < workCap; ++k, ++moves_) {
        if (w) w->before(reuses_);
        const std::uint64_t before = reuses_.joins();
        const std::uint64_t kind = random_() % 10;
        const bool moved = kind < 3 ? addSpan() : kind < 5 ? addRepeat() : kind < 7 ? dropOne() : shiftOne();
        const std::uint64_t after = reuses_.joins();
        const bool kept = moved && after <= before;
        if (kept) {
            reuses_.keep();
            better = better || after < before;
        } else {
            reuses_.undo();
        }
        if (w) w->after(reuses_, made_, kept);
    }
    return better;
}

}  // namespace motifloom

namespace motifloom {

PARSE refineUntilStopped(const LAYOUT& layout, const PARSE& start, std::uint64_t lower, RunContext& ctx,
                         std::uint64_t& moves) {
    using clock = std::chrono::steady_clock;
    if (layout.text.empty()) return start;
    HeldBytes held(ctx);
    held.add(SUFFIX::bytesFor(layout.text.size()) + layout.text.size() * kBytesPerPlace);
    if (ctx.overBudget()) {
        ctx.stopped = StopReason::memory;
        return start;
    }
    // What the phases before and each step of the set-up freed goes back to the system before the
    // next grows: else the process would hold both, whatever the budget says.
    RunContext::returnFreed();
    std::optional<SUFFIX> suffix;
    std::optional<REFINE> search;
    std::uint64_t told = parseJoins(layout, start);
    try {
        suffix = suffixOf(layout, ctx);
        RunContext::returnFreed();
        search.emplace(layout, *suffix, ctx.seeds.runSeed ? *ctx.seeds.runSeed : std::random_device{}());
        search->startFrom(start);
        RunContext::returnFreed();
        if (ctx.improved && search->joins() < told) {
            told = search->joins();
            ctx.improved(told, lower);
        }
        // Moves between looks at the clock and the stop: about 10 ms of them.
        std::uint64_t chunk = 16;
        auto lastTold = clock::now();
        for (;;) {
            const auto from = clock::now();
            const std::uint64_t before = search->moves(), work = search->work();
            // A budget of work stops it after the same move however the chunks fall.
            const std::uint64_t left = ctx.workLeft();
            search->improve(
                chunk, left == UINT64_MAX ? UINT64_MAX : work + (left + kWorkPerPlace - 1) / kWorkPerPlace);
            moves += search->moves() - before;
            ctx.spend((search->work() - work) * kWorkPerPlace);
            const double took = std::chrono::duration<double>(clock::now() - from).count();
            if (took < 0.005) chunk *= 2;
            if (took > 0.02 && chunk > 1) chunk /= 2;
            held.set(SUFFIX::bytesFor(layout.text.size()) + search->bytes());
            if (ctx.overBudget()) {
                ctx.stopped = StopReason::memory;
                break;
            }
            if (ctx.improved && search->joins() < told &&
                clock::now() - lastTold > std::chrono::milliseconds(50)) {
                told = search->joins();
                lastTold = clock::now();
                ctx.improved(told, lower);
            }
            ctx.poll();
        }
    } catch (const RunStopped&) {
        // The best so far is the set as it stands.
    }
    if (!search) return start;
    PARSE best = search->parse();
    if (ctx.improved && parseJoins(layout, best) < told) ctx.improved(parseJoins(layout, best), lower);
    return parseJoins(layout, best) <= parseJoins(layout, start) ? best : start;
}

}  // namespace motifloom
