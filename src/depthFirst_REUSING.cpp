#include "depthFirst_REUSING.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RNA_BOUND.h"
#include "RNA_PIECES.h"
#include "filter_DIRECT.h"

namespace motifloom {

namespace {

// Below this, freed memory is soon reused and handing it back only costs page faults.
constexpr std::uint64_t kReturnAfter = std::uint64_t{8} << 20;

// What a state contributes below it does not depend on how it was reached: its best saving and
// its best suffixes (distinct by multiset, in depth-first order). The reported pathways are
// exactly the root's best suffixes, so computing each state's contribution once, in the same
// child order, reports the same lines in the same order as the node-by-node walk.

// One suffix of a pathway, shared between the states that reach it.
struct Suffix {
    std::uint32_t text;                  // interned duplicate text
    std::vector<std::uint32_t> texts;    // sorted texts of the whole suffix: its multiset
    std::shared_ptr<const Suffix> next;  // null at the end state
    FILTERED_UNIT unit;                  // as chosen: equal states share their layout, so it fits any
};
using SuffixPtr = std::shared_ptr<const Suffix>;

const std::vector<std::uint32_t>& textsOf(const SuffixPtr& s) {
    static const std::vector<std::uint32_t> none;
    return s ? s->texts : none;
}

struct Contribution {
    std::uint64_t best = 0;           // the best saving among the suffixes searched
    std::vector<SuffixPtr> suffixes;  // those with that saving
    // Everything left unsearched below the state saves less than this. The contribution is
    // exact when best reaches it.
    std::uint64_t unsearched = 0;

    bool exact() const { return best >= unsearched; }
};

// A remembered state's contribution, with the nodes searched below it: what forgetting it costs.
struct Remembered {
    std::shared_ptr<const Contribution> contribution;
    std::uint64_t work = 0;
};

struct TextTable {
public:
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<const std::string*> texts;
    std::uint64_t bytes = 0;  // held against the run's budget

    std::uint32_t intern(const std::string& text, RunContext& ctx) {
        const auto found = ids.find(text);
        if (found != ids.end()) return found->second;
        const auto inserted = ids.emplace(text, static_cast<std::uint32_t>(texts.size())).first;
        texts.push_back(&inserted->first);
        textBytes += heapBytes(inserted->first);
        // The table only grows.
        const std::uint64_t now = hashNodeBytes<decltype(ids)::value_type>() * ids.size() + textBytes +
                                  bucketBytes(ids) + heapBytes(texts);
        ctx.hold(now - bytes);
        bytes = now;
        return inserted->second;
    }

private:
    std::uint64_t textBytes = 0;  // behind the texts that do not fit in their strings
};

// What one child contributed, kept until its frame folds its children in list order.
struct Taken {
    std::size_t unit;
    std::uint32_t text;
    std::uint64_t save;
    std::shared_ptr<const Contribution> contribution;
};

struct Frame {
    RNA record;
    std::string key;
    std::vector<FILTERED_UNIT> units;
    std::vector<std::uint32_t> order;  // the order in which the units are visited
    std::size_t next = 0;              // into order
    std::uint64_t prefix = 0;          // saving from the root to this state
    std::uint32_t viaText = 0;         // the text of the unit that led here
    std::uint64_t viaSave = 0;
    Contribution found;
    std::set<std::vector<std::uint32_t>> seen;  // multisets among found.suffixes
    std::vector<Taken> taken;
    std::uint64_t nodesBefore = 0;  // nodes taken up when the frame was made
    std::uint64_t held = 0;         // bytes held against the run's budget
    std::uint64_t seenHeld = 0;     // the part of them that `seen` takes
};

// What a frame holds when it is made; what it gathers later is added as it comes.
std::uint64_t frameBytes(const Frame& f) {
    std::uint64_t bytes = sizeof(Frame) + heapBytes(f.record.seq) + heapBytes(f.record.startOf) +
                          heapBytes(f.record.endOf) + heapBytes(f.record.starts) + heapBytes(f.key) +
                          heapBytes(f.units) + heapBytes(f.order);
    for (const FILTERED_UNIT& unit : f.units) bytes += heapBytes(unit.dupStr) + heapBytes(unit.cuts);
    return bytes;
}

// Everything a search builds up, in one place so that it can be handed over whole.
struct Memo {
    Tally tally;  // first, so that it outlives what reports to it
    TextTable texts;
    std::unordered_map<std::string, Remembered> contributions;
    std::vector<Frame> frames;
};

// A node of a std::set of multisets: three links, a colour, the vector.
constexpr std::uint64_t kSetNodeBytes = blockBytes(4 * sizeof(void*) + sizeof(std::vector<std::uint32_t>));

class ReusingSearch {
public:
    ReusingSearch(std::uint64_t capacity, const FilterFn& filterFn, RunContext& ctx)
        : capacity_(capacity), filterFn_(filterFn), ctx_(ctx) {
        memo_->tally.ctx = &ctx_;
        ctx_.relieve = [this] { forgetCheapest(); };
    }
    ReusingSearch(const ReusingSearch&) = delete;
    ReusingSearch& operator=(const ReusingSearch&) = delete;
    ~ReusingSearch() {
        ctx_.relieve = nullptr;
        std::uint64_t bytes = memoBytes_ + bucketBytes_ + texts_.bytes;
        for (const Frame& f : frames_) bytes += f.held;
        ctx_.release(bytes);
        bytes += memo_->tally.bytes;
        memo_->tally.detach();
        if (ctx_.releaseLater) {
            ctx_.releaseLater(std::move(memo_), bytes);
            return;
        }
        memo_.reset();
        // A large memo, once freed, would stay resident while the caller builds its report.
        if (ctx_.stats.peakBytes > kReturnAfter) RunContext::returnFreed();
    }

    SearchResult run(const RNA& record) {
        try {
            std::vector<FILTERED_UNIT> rootList = filterFn_(record, ctx_);
            if (rootList.empty()) return {};
            stateKey(segmentsOf(record), key_);
            pushFrame(makeFrame(record, key_, std::move(rootList), 0, 0, 0));
            while (frames_.size() > 1 || frames_.back().next < frames_.back().units.size()) step();
        } catch (const RunStopped&) {
            if (frames_.empty()) return {{}, false};
            // What was found so far, folded up to the root as if every frame were done.
            while (frames_.size() > 1) finishTop(false);
            fold(frames_.back());
            return {pathsOf(frames_.back().found), false};
        }
        fold(frames_.back());
        return {pathsOf(frames_.back().found), true};
    }

private:
    Frame makeFrame(RNA record, std::string key, std::vector<FILTERED_UNIT> units, std::uint64_t prefix,
                    std::uint32_t viaText, std::uint64_t viaSave) const {
        std::vector<std::uint32_t> order(units.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
        // Longer duplicates first: they tend to lead to the best saving, and the sooner it is
        // known, the more the bound skips. The children are still folded in list order.
        if (ctx_.tuning.reusing.longestFirst) {
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return units[a].dupEnd - units[a].dupStart > units[b].dupEnd - units[b].dupStart;
            });
        }
        return Frame{std::move(record),
                     std::move(key),
                     std::move(units),
                     std::move(order),
                     0,
                     prefix,
                     viaText,
                     viaSave,
                     {},
                     {},
                     {},
                     ctx_.stats.nodes,
                     0,
                     0};
    }

    void pushFrame(Frame f) {
        f.held = frameBytes(f);
        ctx_.hold(f.held);
        frames_.push_back(std::move(f));
    }

    void holdFor(Frame& f, std::uint64_t bytes) {
        f.held += bytes;
        ctx_.hold(bytes);
    }

    // Brings the run back within its budget: forgets remembered states, then the filter's
    // buffers; when what is left cannot be given up, the run ends with what it has found.
    void fitBudget() {
        forgetCheapest();
        if (ctx_.nearBudget()) dropFilterScratch(ctx_);
        if (ctx_.overBudget()) ctx_.stopForMemory();
    }

    // Forgets the states with the least work below them first, since they are the cheapest to
    // search again, until an eighth of the budget is free below the high-water mark: room enough
    // not to come back at once.
    void forgetCheapest() {
        const std::uint64_t target = ctx_.highWater() - ctx_.memoryBudget / 8;
        const std::uint64_t before = ctx_.held();
        for (std::uint64_t most = 1; ctx_.held() > target && !contributions_.empty(); most *= 4) {
            for (auto it = contributions_.begin(); it != contributions_.end() && ctx_.held() > target;) {
                it = it->second.work < most ? forget(it) : std::next(it);
            }
        }
        if (ctx_.held() < before) RunContext::returnFreed();
    }

    template <typename It>
    It forget(It it) {
        const std::uint64_t bytes = entryBytes(it->first);
        memoBytes_ -= bytes;
        ctx_.release(bytes);
        return contributions_.erase(it);
    }

    static std::uint64_t entryBytes(const std::string& key) {
        return hashNodeBytes<std::pair<const std::string, Remembered>>() + heapBytes(key);
    }

    // The bucket array grows with the table and stays when entries go.
    void countBuckets() {
        const std::uint64_t now = bucketBytes(contributions_);
        if (now > bucketBytes_) ctx_.hold(now - bucketBytes_);
        if (now < bucketBytes_) ctx_.release(bucketBytes_ - now);
        bucketBytes_ = now;
    }

    std::shared_ptr<const Contribution> share(Contribution c) {
        c.suffixes.shrink_to_fit();  // kept for long, so without the slack of growing
        const std::uint64_t owned = heapBytes(c.suffixes);
        return std::allocate_shared<Contribution>(Tallied<Contribution>(memo_->tally, owned), std::move(c));
    }

    void step() {
        if (ctx_.nearBudget()) fitBudget();
        Frame& top = frames_.back();
        ctx_.tick(1 + top.record.seq.size() / 8);
        if (top.next == top.units.size()) {
            finishTop(true);
            return;
        }
        const std::size_t unitIndex = top.order[top.next++];
        const FILTERED_UNIT& unit = top.units[unitIndex];
        ++ctx_.stats.nodes;
        const std::uint64_t save = unit.dupEnd - unit.dupStart;
        const std::uint64_t prefix = top.prefix + save;
        const std::uint32_t text = texts_.intern(unit.dupStr, ctx_);
        // Most children are known states or bounded out: their records are never built.
        piecesAfter(unit, top.record, cuts_, pieces_);
        stateKey(pieces_, key_);

        const auto known = contributions_.find(key_);
        if (known != contributions_.end()) {
            const std::shared_ptr<const Contribution>& c = known->second.contribution;
            if (c->exact()) {
                ++ctx_.stats.cacheHits;
                take(top, unitIndex, text, save, c);
                return;
            }
            // Everything below saves less than c.unsearched: enough when that cannot reach the best.
            if (prefix + c->unsearched <= globalBest_) {
                top.found.unsearched = std::max(top.found.unsearched, save + c->unsearched);
                return;
            }
        } else if (ctx_.tuning.reusing.bound) {
            const std::uint64_t upper = upperBound(pieces_);
            // Only whether the bound skips the child matters, so it may stop at the first value
            // that does.
            const std::uint64_t enough = prefix + upper >= globalBest_ ? prefix + upper - globalBest_ + 1 : 0;
            const std::uint64_t bound = lowerBoundOf(pieces_, boundScratch_, ctx_, enough);
            const std::uint64_t most = upper > bound ? upper - bound : 0;
            if (prefix + most < globalBest_) {
                top.found.unsearched = std::max(top.found.unsearched, save + most + 1);
                return;
            }
        }

        RNA child = recordOf(pieces_);
        std::string key = key_;
        ++ctx_.stats.cacheMisses;
        std::vector<FILTERED_UNIT> units = filterFn_(child, ctx_);
        if (units.empty()) {
            ++ctx_.stats.endStates;
            Contribution end;
            end.suffixes.push_back(nullptr);
            const std::shared_ptr<const Contribution> leaf = share(std::move(end));
            globalBest_ = std::max(globalBest_, prefix);
            remember(key, leaf, 1);
            take(top, unitIndex, text, save, leaf);
            return;
        }
        pushFrame(makeFrame(std::move(child), std::move(key), std::move(units), prefix, text, save));
    }

    // Notes the contribution of a child reached through unit `unit`, of `save` and `text`.
    void take(Frame& f, std::size_t unit, std::uint32_t text, std::uint64_t save,
              std::shared_ptr<const Contribution> c) {
        f.found.unsearched = std::max(f.found.unsearched, c->exact() ? 0 : save + c->unsearched);
        if (c->suffixes.empty()) return;
        globalBest_ = std::max(globalBest_, f.prefix + save + c->best);
        const std::uint64_t before = heapBytes(f.taken);
        f.taken.push_back({unit, text, save, std::move(c)});
        holdFor(f, heapBytes(f.taken) - before);
    }

    // Merges the children's contributions into the frame's in list order, whatever order they
    // were visited in, so that the suffixes come out in depth-first order.
    void fold(Frame& f) {
        std::sort(f.taken.begin(), f.taken.end(),
                  [](const Taken& a, const Taken& b) { return a.unit < b.unit; });
        for (const Taken& t : f.taken) merge(f, t.text, t.save, *t.contribution, f.units[t.unit]);
        f.taken.clear();
    }

    void merge(Frame& f, std::uint32_t text, std::uint64_t save, const Contribution& c,
               const FILTERED_UNIT& unit) {
        const std::uint64_t value = save + c.best;
        if (value < f.found.best) return;
        if (value > f.found.best) {
            f.found.best = value;
            f.found.suffixes.clear();
            f.seen.clear();
            f.held -= f.seenHeld;
            ctx_.release(f.seenHeld);
            f.seenHeld = 0;
        }
        const std::uint64_t before = heapBytes(f.found.suffixes);
        for (const SuffixPtr& tail : c.suffixes) {
            const std::vector<std::uint32_t>& tailTexts = textsOf(tail);
            std::vector<std::uint32_t> multiset;
            multiset.reserve(tailTexts.size() + 1);
            const auto at = std::upper_bound(tailTexts.begin(), tailTexts.end(), text);
            multiset.insert(multiset.end(), tailTexts.begin(), at);
            multiset.push_back(text);
            multiset.insert(multiset.end(), at, tailTexts.end());
            const auto [kept, fresh] = f.seen.insert(multiset);
            if (!fresh) continue;
            const std::uint64_t seenBytes = kSetNodeBytes + heapBytes(*kept);
            f.seenHeld += seenBytes;
            holdFor(f, seenBytes);
            const std::uint64_t owned = heapBytes(multiset) + heapBytes(unit.dupStr) + heapBytes(unit.cuts);
            f.found.suffixes.push_back(std::allocate_shared<Suffix>(
                Tallied<Suffix>(memo_->tally, owned), Suffix{text, std::move(multiset), tail, unit}));
        }
        holdFor(f, heapBytes(f.found.suffixes) - before);
    }

    void finishTop(bool complete) {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        fold(done);
        std::shared_ptr<const Contribution> found = share(std::move(done.found));
        if (complete) remember(done.key, found, 1 + ctx_.stats.nodes - done.nodesBefore);
        ctx_.release(done.held);
        Frame& parent = frames_.back();
        take(parent, parent.order[parent.next - 1], done.viaText, done.viaSave, std::move(found));
    }

    void remember(const std::string& key, std::shared_ptr<const Contribution> c, std::uint64_t work) {
        // Bounded like the result cache: forgetting only costs searching a state again.
        if (contributions_.size() >= capacity_) {
            contributions_.clear();
            ctx_.release(memoBytes_);
            memoBytes_ = 0;
        }
        const auto [entry, fresh] = contributions_.try_emplace(key);
        if (fresh) {
            memoBytes_ += entryBytes(entry->first);
            ctx_.hold(entryBytes(entry->first));
            countBuckets();
        }
        entry->second = {std::move(c), work};
    }

    // The root's best suffixes are the kept pathways.
    std::vector<ONE_PATH> pathsOf(const Contribution& root) const {
        std::vector<std::vector<FILTERED_UNIT>> paths;
        for (const SuffixPtr& head : root.suffixes) {
            std::vector<FILTERED_UNIT>& path = paths.emplace_back();
            for (const Suffix* s = head.get(); s != nullptr; s = s->next.get()) path.push_back(s->unit);
        }
        return toPaths(frames_.front().record, paths);
    }

    std::uint64_t capacity_;
    const FilterFn& filterFn_;
    RunContext& ctx_;
    std::shared_ptr<Memo> memo_ = std::make_shared<Memo>();
    TextTable& texts_ = memo_->texts;
    std::unordered_map<std::string, Remembered>& contributions_ = memo_->contributions;
    std::uint64_t memoBytes_ = 0;    // what contributions_'s entries hold beside the contributions
    std::uint64_t bucketBytes_ = 0;  // and its bucket array
    std::vector<Frame>& frames_ = memo_->frames;
    std::uint64_t globalBest_ = ctx_.tuning.knownSaving;
    // Scratch space for each step.
    std::vector<std::uint64_t> cuts_;
    Pieces pieces_;
    std::string key_;
    BoundScratch boundScratch_;
};

}  // namespace

SearchResult reusingSearch(const RNA& record, std::uint64_t capacity, std::uint64_t /*batch*/,
                           std::uint64_t /*shortLen*/, const FilterFn& filterFn, RunContext& ctx) {
    // What it remembers of searched states stands in for the result cache, within its capacity.
    // A state whose contribution falls short is filtered again: nearly every state is searched
    // once, so keeping every list would cost far more time and memory than the few calls again.
    ReusingSearch search(capacity, filterFn, ctx);
    return search.run(record);
}

}  // namespace motifloom
