#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace motifloom {

// Counters of one run, for benchmarks and tests.
struct RunStats {
    std::uint64_t nodes = 0;        // search nodes taken up
    std::uint64_t endStates = 0;    // nodes without duplicates
    std::uint64_t filterCalls = 0;  // filter runs, the root's included
    std::uint64_t schemes = 0;      // cut schemes visited by all filter walks
    std::uint64_t pairs = 0;        // pairs of equal substrings looked at instead of walking
    // States answered without a filter call (by the result cache, or by what the reusing search
    // remembers), and states filtered below the root.
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
    std::uint64_t peakBytes = 0;  // the most the run's own structures held at once, estimated
};

// Where each scheme's shuffle seed comes from (drawSeed): fresh entropy by default, or, with a
// run seed, that seed and the record alone, so that a reproducible run cannot depend on which
// states happened to be filtered first.
struct SeedSource {
    std::optional<std::uint64_t> runSeed;
};

// Why a run ended before its search was exhausted: asked by its deadline, by a signal (Ctrl-C),
// its memory budget, its budget of work (effort), or, for the index engine alone, a solver's model
// too large to build.
enum class StopReason { none, asked, memory, interrupt, size, effort };

// A run's work in units that take about as long whatever does them, so that a budget of work stops
// a seeded run at the same place on any machine: one is a cheap step of the exhaustive search (some
// 30 million a second). A unit of effort, about a second on a laptop's two cores, is kWorkPerEffort
// of them; a call of the solver's terminator (some 20,000 a second) is worth kWorkPerSolverCheck, a
// place re-parsed by the pathway search (some 15 million a second) kWorkPerPlace.
inline constexpr std::uint64_t kWorkPerEffort = 30000000;
inline constexpr std::uint64_t kWorkPerSolverCheck = kWorkPerEffort / 20000;
inline constexpr std::uint64_t kWorkPerPlace = 2;

// What every run may hold in its own structures unless told otherwise: well under a laptop's
// memory, and far more than any input that finishes in minutes needs.
inline constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{1} << 30;

// How the filter finds its list: by walking every cut scheme (the reference), or from pairs of
// equal substrings without a walk.
enum class FilterWay { reference, direct };

// How the search goes through the states: node by node (the reference), or reusing what a fully
// searched state contributes below it.
enum class SearchWay { plain, reusing };

// Options of the reusing search.
struct ReusingOptions {
    bool bound = true;         // skip states that cannot reach the best saving found so far
    bool longestFirst = true;  // visit longer duplicates first
};

// The ways a run takes, so that each speed-up can be measured and tested against the reference
// it must equal. Every choice reports the same lines for a seeded run.
struct Tuning {
    FilterWay filterWay = FilterWay::direct;
    SearchWay searchWay = SearchWay::reusing;
    ReusingOptions reusing;  // read by the reusing search only
    int solverThreads = 2;   // read by the index engine's solver: 1 runs both sides by turns on one
    // The run has a deadline: the index engine's solver may then take on inputs it could not
    // finish, to narrow the gap in the time it has.
    bool anytime = false;
    // The index engine searches for better pathways by local search beside its solver's descent,
    // once the descent has had `searchSlice` seconds (0: after each of its calls).
    bool pathwaySearch = true;
    double searchSlice = 0.25;
    // Where the solver's model does not fit, the pathway search alone takes the run's time; off when
    // the time is meant for something after the engine (the listing of every best pathway).
    bool searchAlone = true;
    // A saving that some pathway is known to reach (from the index engine, say): the reusing
    // search skips from the start what cannot reach it, and still lists every best pathway.
    std::uint64_t knownSaving = 0;
};

struct FilterScratch;

// Thrown by RunContext::tick when stopRequested answers true, and when the run's structures
// that cannot be given up pass its memory budget; the search turns it into a partial result.
struct RunStopped {};

// What a run takes from outside: its seeds, a way to be stopped, its memory budget and its
// counters; also the buffers its filter calls reuse.
struct RunContext {
    SeedSource seeds;
    // Polled every few thousand steps. Returning true stops the run early; it may also throw
    // (an interrupted interpreter, say), which abandons the run with everything released.
    std::function<bool()> stopRequested;
    // Polled instead of stopRequested while the run owes its first answer (see OWED_ANSWER): true
    // once a signal asked the run to stop. A deadline never cuts that answer short; Ctrl-C does.
    std::function<bool()> interruptRequested;
    // When the caller must have its answer, if it set a deadline: a run whose last steps take a
    // while stops its search early enough to take them by then.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    RunStats stats;
    Tuning tuning;
    std::shared_ptr<FilterScratch> scratch;
    // Bytes the run's own structures may hold at once. Memos give way first; a run whose working
    // structures alone would pass it stops with what it has found.
    std::uint64_t memoryBudget = kDefaultMemoryBudget;
    StopReason stopped = StopReason::none;
    // The work the run may do, in work units; 0: no budget. A run with one is run so that the same
    // seed gives the same answer: its solver's sides by turns on one thread.
    std::uint64_t workBudget = 0;
    // Set by the search while it runs: forgets what it remembers, cheapest first, so that a
    // filter call that grows past the budget can go on.
    std::function<void()> relieve;
    // Takes what a run is done with, `bytes` of it, to free when it likes: millions of memo
    // entries take seconds to free one by one, and the caller may have a deadline to meet. It
    // must not throw. Unset, the run frees everything before it returns.
    std::function<void(std::shared_ptr<void> leftovers, std::uint64_t bytes)> releaseLater;
    // Told of each better pathway or proven bound while the run goes on, so that a caller can
    // show them; any of the run's threads may call it, so it must be quick and thread-safe.
    std::function<void(std::uint64_t joins, std::uint64_t lower)> improved;

    // Counts `work` units of work (a unit is about one cheap step) and polls once every few
    // thousand; throws RunStopped when asked to stop.
    void tick(std::uint64_t work = 1) {
        work_ += work;
        if (work_ >= kPollEvery) poll();
    }

    // Counts work done elsewhere (by the solver, say) against the budget; throws RunStopped once it
    // is spent.
    void spend(std::uint64_t work) {
        charge(work);
        if (workBudget != 0 && spent_ >= workBudget) stopForEffort();
    }
    // The same without the stop, for work whose own run ended on the budget.
    void charge(std::uint64_t work) { spent_ += work; }
    std::uint64_t spent() const { return spent_ + work_; }
    // What is left of the budget; UINT64_MAX without one.
    std::uint64_t workLeft() const {
        if (workBudget == 0) return UINT64_MAX;
        return spent() >= workBudget ? 0 : workBudget - spent();
    }

    // The bytes held by the run's structures, as each reports what it takes and gives back.
    void hold(std::uint64_t bytes) {
        held_ += bytes;
        if (held_ > stats.peakBytes) stats.peakBytes = held_;
    }
    void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }
    std::uint64_t held() const { return held_; }
    bool overBudget() const { return held_ > memoryBudget; }
    // Where memos start to give way: below the budget by enough that what a step adds before
    // the next check still fits.
    std::uint64_t highWater() const { return memoryBudget - memoryBudget / 8; }
    bool nearBudget() const { return held_ > highWater(); }
    // Ends the run because what it cannot give up no longer fits its budget.
    [[noreturn]] void stopForMemory();
    // Ends the run because its budget of work is spent.
    [[noreturn]] void stopForEffort();
    // Holds `bytes` more, or ends the run when they would pass the budget.
    void holdWithin(std::uint64_t bytes) {
        if (bytes > memoryBudget || held_ > memoryBudget - bytes) stopForMemory();
        hold(bytes);
    }
    // Hands memory freed in bulk back to the system; the allocator would keep it otherwise.
    static void returnFreed();
    // Brings the run back within its budget through `relieve`, or ends it.
    void fitBudget() {
        if (!nearBudget()) return;
        if (relieve) relieve();
        if (overBudget()) stopForMemory();
    }

    // Polls now, without counting any work: for a caller whose work is counted otherwise.
    void poll();

private:
    friend class OWED_ANSWER;
    static constexpr std::uint64_t kPollEvery = 4096;

    std::uint64_t work_ = 0;
    std::uint64_t spent_ = 0;  // work before the last poll
    std::uint64_t held_ = 0;
    int owed_ = 0;  // answers owed: while any is, only a signal stops the run
};

// While one lives, its run owes an answer: a poll stops it for a signal (interruptRequested) or
// its memory budget, never for its deadline, however late the answer comes.
class OWED_ANSWER {
public:
    explicit OWED_ANSWER(RunContext& ctx) : ctx_(ctx) { ++ctx_.owed_; }
    OWED_ANSWER(const OWED_ANSWER&) = delete;
    OWED_ANSWER& operator=(const OWED_ANSWER&) = delete;
    ~OWED_ANSWER() { --ctx_.owed_; }

private:
    RunContext& ctx_;
};

// Bytes held against a run's budget for as long as this lives.
class HeldBytes {
public:
    explicit HeldBytes(RunContext& ctx) : ctx_(ctx) {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { ctx_.release(bytes_); }

    void add(std::uint64_t bytes) {
        bytes_ += bytes;
        ctx_.hold(bytes);
    }
    void set(std::uint64_t bytes) {
        if (bytes > bytes_) ctx_.hold(bytes - bytes_);
        if (bytes < bytes_) ctx_.release(bytes_ - bytes);
        bytes_ = bytes;
    }
    // Adds `bytes`, or ends the run (RunStopped) when they would pass its budget.
    void addWithin(std::uint64_t bytes) {
        ctx_.holdWithin(bytes);
        bytes_ += bytes;
    }
    std::uint64_t bytes() const { return bytes_; }

private:
    RunContext& ctx_;
    std::uint64_t bytes_ = 0;
};

// From this size on, blocks get pages of their own.
inline constexpr std::uint64_t kMappedBlock = std::uint64_t{128} << 10;

// What the allocator takes for a block of `n` bytes: a size word, rounded up to 16, at least 32;
// large blocks are mapped on their own, in whole pages. That is glibc's malloc on 64-bit
// systems, and close to what others take.
inline constexpr std::uint64_t blockBytes(std::uint64_t n) {
    if (n == 0) return 0;
    if (n >= kMappedBlock) return (n + 16 + 4095) & ~std::uint64_t{4095};
    const std::uint64_t chunk = (n + 8 + 15) & ~std::uint64_t{15};
    return chunk < 32 ? 32 : chunk;
}

// Heap bytes behind a string or a vector, by capacity: what they hold, not what they show.
inline std::uint64_t heapBytes(const std::string& s) {
    // Short strings live inside the object itself.
    return s.capacity() > std::string().capacity() ? blockBytes(s.capacity() + 1) : 0;
}
template <typename T>
std::uint64_t heapBytes(const std::vector<T>& v) {
    return blockBytes(v.capacity() * sizeof(T));
}

// A node of a std::unordered_map holding `Value`: the value, the link and the cached hash.
template <typename Value>
constexpr std::uint64_t hashNodeBytes() {
    return blockBytes(sizeof(Value) + 2 * sizeof(void*));
}
// The bucket array of a std::unordered_map.
template <typename Map>
std::uint64_t bucketBytes(const Map& m) {
    return m.bucket_count() > 1 ? blockBytes(m.bucket_count() * sizeof(void*)) : 0;
}

// Where Tallied allocators report: the run's budget while it runs; nowhere once what they
// allocated has been handed over to be freed after the run.
struct Tally {
    RunContext* ctx = nullptr;
    std::uint64_t bytes = 0;  // held through this tally

    void hold(std::uint64_t n) {
        bytes += n;
        if (ctx) ctx->hold(n);
    }
    void release(std::uint64_t n) {
        bytes -= n < bytes ? n : bytes;
        if (ctx) ctx->release(n);
    }
    // Gives the run back what is still held through this tally, which then reports nowhere.
    void detach() {
        if (ctx) ctx->release(bytes);
        ctx = nullptr;
    }
};

// An allocator that holds what it hands out, and `extra` bytes more, against a run's budget;
// for shared objects made once (std::allocate_shared), `extra` covers what they own.
template <typename T>
struct Tallied {
    using value_type = T;
    Tally* tally;
    std::uint64_t extra;

    Tallied(Tally& t, std::uint64_t e) : tally(&t), extra(e) {}
    template <typename U>
    Tallied(const Tallied<U>& o) : tally(o.tally), extra(o.extra) {}

    T* allocate(std::size_t n) {
        // Counted first, so that the budget sees a block before it exists.
        tally->hold(blockBytes(n * sizeof(T)) + extra);
        try {
            return std::allocator<T>{}.allocate(n);
        } catch (...) {
            tally->release(blockBytes(n * sizeof(T)) + extra);
            throw;
        }
    }
    void deallocate(T* p, std::size_t n) {
        tally->release(blockBytes(n * sizeof(T)) + extra);
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(const Tallied<U>& o) const {
        return tally == o.tally && extra == o.extra;
    }
    template <typename U>
    bool operator!=(const Tallied<U>& o) const {
        return !(*this == o);
    }
};

}  // namespace motifloom
