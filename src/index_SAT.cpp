#include "index_SAT.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cadical.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "index_LOWER.h"

namespace motifloom {

namespace {

// The occurrences of one text of two bytes or more that occurs at least twice without overlap.
struct Group {
    std::uint64_t len = 0;
    std::vector<std::uint64_t> pos;  // ascending
    std::vector<int> src;            // source variable per occurrence, 0 where none can be one
    std::vector<int> reuse;          // reuse variable per occurrence, 0 where none is earlier
    std::vector<std::size_t> last;   // per reuse: the last occurrence that ends before it
};

// Splits groups of equal texts by their next byte, so a text's occurrences come from its prefix's.
// A group whose first and last occurrences overlap has no reuse, nor has any longer text of it.
// Gives up, returning false, once the groups hold more than `budget` occurrences.
bool repeatedTexts(const LAYOUT& layout, std::uint64_t budget, RunContext& ctx, std::vector<Group>& done) {
    const std::string& text = layout.text;
    std::vector<std::uint64_t> endOf(text.size());
    for (std::size_t t = 0; t + 1 < layout.offset.size(); ++t)
        std::fill(endOf.begin() + layout.offset[t], endOf.begin() + layout.offset[t + 1],
                  layout.offset[t + 1]);
    auto byte = [&](std::uint64_t i) { return static_cast<unsigned char>(text[i]); };

    std::uint64_t held = 0;
    std::vector<Group> level;
    {
        std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> pairs;
        for (std::uint64_t i = 0; i + 2 <= text.size(); ++i) {
            ctx.tick();
            if (i + 2 <= endOf[i]) pairs[(byte(i) << 8) | byte(i + 1)].push_back(i);
        }
        for (auto& [key, pos] : pairs) {
            if (pos.front() + 2 > pos.back()) continue;
            held += pos.size();
            level.push_back({2, std::move(pos), {}, {}, {}});
        }
    }
    std::array<std::vector<std::uint64_t>, 256> split;
    while (!level.empty()) {
        std::vector<Group> longer;
        for (const Group& g : level) {
            for (std::uint64_t p : g.pos) {
                ctx.tick();
                if (p + g.len < endOf[p]) split[byte(p + g.len)].push_back(p);
            }
            for (auto& pos : split) {
                if (pos.size() >= 2 && pos.front() + g.len + 1 <= pos.back()) {
                    held += pos.size();
                    longer.push_back({g.len + 1, pos, {}, {}, {}});
                }
                pos.clear();
            }
            if (held > budget) return false;
        }
        for (Group& g : level) done.push_back(std::move(g));
        level.swap(longer);
    }
    std::sort(done.begin(), done.end(), [](const Group& a, const Group& b) {
        return a.pos.front() != b.pos.front() ? a.pos.front() < b.pos.front() : a.len < b.len;
    });
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

class Model {
public:
    std::vector<int> clauses;  // zero-terminated, as the solver takes them
    int vars = 0;

    int fresh() { return ++vars; }
    void add(std::initializer_list<int> lits) {
        for (int l : lits) clauses.push_back(l);
        clauses.push_back(0);
    }
};

// Outputs o[k] of a totalizer over `lits`: o[k] is forced once more than k inputs hold. Only the
// first `width` outputs are made, enough to forbid `width` or more.
std::vector<int> totalizer(Model& model, const std::vector<int>& lits, std::size_t from, std::size_t to,
                           std::size_t width, RunContext& ctx) {
    if (to - from == 1) return {lits[from]};
    const std::size_t mid = from + (to - from) / 2;
    const std::vector<int> a = totalizer(model, lits, from, mid, width, ctx);
    const std::vector<int> b = totalizer(model, lits, mid, to, width, ctx);
    std::vector<int> out(std::min(a.size() + b.size(), width));
    for (int& o : out) o = model.fresh();
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size() && i + j <= out.size(); ++j) {
            ctx.tick();
            if (i + j == 0) continue;
            if (i > 0) model.clauses.push_back(-a[i - 1]);
            if (j > 0) model.clauses.push_back(-b[j - 1]);
            model.add({out[i + j - 1]});
        }
    }
    return out;
}

std::uint64_t totalizerLiterals(std::size_t n, std::size_t width) {
    if (n <= 1) return 0;
    const std::size_t a = n / 2, b = n - n / 2;
    const std::uint64_t here =
        static_cast<std::uint64_t>(std::min(a, width) + 1) * (std::min(b, width) + 1) * 4;
    return here + totalizerLiterals(a, width) + totalizerLiterals(b, width);
}

// Ends a solver's call once the run is over.
class Halt : public CaDiCaL::Terminator {
public:
    explicit Halt(const std::atomic<bool>& halt) : halt_(halt) {}
    bool terminate() override { return halt_; }

private:
    const std::atomic<bool>& halt_;
};

// Thrown out of a solver's turn when the run is over: stopped, or solved by the other side.
struct Halted {};

// The solving, shared by the threads that run it. Two solvers work towards the index from both
// sides. The descent asks for a parse with fewer joins than the best, through a count over all
// open cuts: it finds the parses. The climb asks for one where every open cut stays uncut; each
// failure, a core of cuts that cannot all stay uncut, raises the lower bound by one and is
// replaced by a count over the core that allows one more: it finds the bounds where the count
// over all cuts is hopeless (long inputs with few repeats, prose). They meet at the index. Apart,
// neither slows the other with its counts and what it learns.
//
// The caller's thread only watches: a solver may spend a while in one step that it cannot
// interrupt (freeing its clauses, say), and tearing a large one down takes longer still, so a
// run that is stopped can leave the threads to end on their own with this, and return at once.
struct Solving {
    static constexpr int kClimb = 0, kDescent = 1;

    // Set up before the threads start, then only read (the model grows with the climb's counts).
    std::uint64_t targets = 0;  // parses take their phrases less this many joins
    std::uint64_t n = 0;
    std::uint64_t forced = 0;
    std::vector<int> cut;
    std::vector<std::uint64_t> openAt;  // the boundary of each open cut, ascending
    std::vector<Group> groups;
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> reuseAt;  // (start, len)
    std::vector<int> atLeast;  // over the open cuts, for the descent
    Model model;
    std::atomic<bool> halt{false};
    Halt halted{halt};
    std::unique_ptr<CaDiCaL::Solver> solvers[2];

    // Shared, under `mu`: the best parse and bounds, the counters, and the crossing sources each
    // side found, which the other adds before its next call.
    std::mutex mu;
    std::condition_variable ended;
    SAT_OUTCOME out;
    std::uint64_t bestJoins = 0;
    std::exception_ptr error;
    std::vector<std::array<int, 3>> crossings;  // (source, source, the side that found it)
    std::size_t crossingsSeen[2] = {0, 0};

    // The climb's own.
    struct Counter {
        std::vector<int> inputs;
        std::vector<int> out;  // out[k]: more than k inputs hold
    };
    std::vector<Counter> counters;
    std::unordered_map<int, std::pair<std::size_t, std::size_t>> outputOf;  // (counter, k)
    std::vector<int> soft;   // the cuts, and counts, still hoped to stay false; each true one costs a join
    std::uint64_t cost = 0;  // joins proven by the cores
    RunContext work;         // the counts' steps, which must not poll the caller

    // The descent's own: the open boundaries a window of its search spans, grown when a sweep of
    // the text finds nothing better.
    static constexpr std::size_t kWindowConflicts = 5000;
    static constexpr std::size_t kWindow = 32, kLargestCountedWindow = 128;
    std::size_t window = kWindow;
    // Without a count over all cuts: a count per window, in the descent's solver only.
    Model windowModel;
    std::map<std::pair<std::size_t, std::size_t>, Counter> windowCounts;
    std::uint64_t windowRoom = 0;  // literals the counts may still take
    RunContext windowWork;

    // The model as built, which each side loads on its own thread: a solver's memory then lives
    // in that thread's arena, and a free on the caller's thread after a stop never waits for the
    // allocator to tidy what the solvers freed (0.1 to 0.2 s on 10,000 bytes).
    std::vector<int> base;
    std::size_t climbLiterals = 0;  // the climb's part of `base`: all but the count over all cuts
    int baseVars = 0;
    std::atomic<int> loading{2};
    std::vector<int> descentPhases;           // the given parse's cuts, reuses and sources
    std::vector<std::vector<int>> seedCores;  // the climb's first cores

    void setUp(int me) {
        solvers[me] = std::make_unique<CaDiCaL::Solver>();
        CaDiCaL::Solver& solver = *solvers[me];
        solver.connect_terminator(&halted);
        solver.reserve(baseVars);
        const std::size_t size = me == kClimb ? climbLiterals : base.size();
        for (std::size_t k = 0; k < size; ++k) {
            if ((k & 0xffff) == 0 && halt) throw Halted{};
            solver.add(base[k]);
        }
        if (--loading == 0) std::vector<int>().swap(base);
        // Both look for few reuses and sources first: most of them are false in any parse. The
        // descent starts from the given parse: its first model is then close to it.
        for (int v = 1; v <= baseVars; ++v) solver.phase(-v);
        if (me == kDescent) {
            for (int l : descentPhases) solver.phase(l);
        } else {
            replace(std::move(seedCores));
        }
    }

    // Under `mu`.
    void endLocked() {
        halt = true;
        ended.notify_all();
    }
    void provenLocked(std::uint64_t bound) {
        out.lower = std::max(out.lower, std::min(bound, bestJoins));
        if (out.lower < bestJoins) return;
        out.optimal = true;
        out.solverProved = true;
        endLocked();
    }
    void proven(std::uint64_t bound) {
        const std::lock_guard<std::mutex> lock(mu);
        provenLocked(bound);
    }

    void addCrossings(int me) {
        const std::lock_guard<std::mutex> lock(mu);
        for (std::size_t& k = crossingsSeen[me]; k < crossings.size(); ++k) {
            if (crossings[k][2] == me) continue;
            solvers[me]->add(-crossings[k][0]);
            solvers[me]->add(-crossings[k][1]);
            solvers[me]->add(0);
        }
    }

    // Sources that cross cannot both be nodes of one tree: forbids the crossing pairs side `me`'s
    // model shows, in it now and in the other before its next call.
    bool forbidCrossings(int me) {
        struct Src {
            std::uint64_t start, end;
            int var;
        };
        CaDiCaL::Solver& solver = *solvers[me];
        std::vector<Src> chosen;
        for (const Group& g : groups) {
            for (std::size_t r = 0; r < g.pos.size(); ++r) {
                if (g.src[r] != 0 && solver.val(g.src[r]) > 0)
                    chosen.push_back({g.pos[r], g.pos[r] + g.len, g.src[r]});
            }
        }
        std::sort(chosen.begin(), chosen.end(), [](const Src& a, const Src& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        // The stack stays laminar: a source crossing the innermost open one is left out of it,
        // so every pair reported crosses; the ones missed now show up in a later model.
        std::vector<Src> openSrc;
        std::vector<std::array<int, 3>> found;
        for (const Src& s : chosen) {
            while (!openSrc.empty() && openSrc.back().end <= s.start) openSrc.pop_back();
            if (!openSrc.empty() && openSrc.back().end < s.end) {
                found.push_back({openSrc.back().var, s.var, me});
                solver.add(-openSrc.back().var);
                solver.add(-s.var);
                solver.add(0);
                continue;
            }
            openSrc.push_back(s);
        }
        if (found.empty()) return false;
        const std::lock_guard<std::mutex> lock(mu);
        ++out.stats.crossRounds;
        crossings.insert(crossings.end(), found.begin(), found.end());
        return true;
    }

    // Takes side `me`'s model as the best parse when it takes fewer joins.
    void takeModel(int me) {
        CaDiCaL::Solver& solver = *solvers[me];
        PARSE parse;
        std::uint64_t from = 0;
        for (std::uint64_t b = 1; b <= n; ++b) {
            if (cut[b] != 0 ? solver.val(cut[b]) < 0 : false) continue;
            if (b - from == 1) {
                parse.push_back({from, b, kNoSource});
            } else {
                const auto [gi, t] = reuseAt.at(from * (n + 1) + (b - from));
                const Group& g = groups[gi];
                std::size_t r = 0;
                while (g.src[r] == 0 || solver.val(g.src[r]) < 0) ++r;
                parse.push_back({from, b, g.pos[r]});
            }
            from = b;
        }
        const std::uint64_t joins = parse.size() - targets;
        const std::lock_guard<std::mutex> lock(mu);
        ++out.stats.models;
        if (joins >= bestJoins) return;
        out.best = std::move(parse);
        bestJoins = joins;
        if (bestJoins <= out.lower) {
            out.optimal = true;
            endLocked();
        }
    }

    int solve(int me, int conflicts) {
        CaDiCaL::Solver& solver = *solvers[me];
        solver.limit("conflicts", conflicts);
        const auto from = std::chrono::steady_clock::now();
        const int result = solver.solve();
        const double took = secondsSince(from);
        {
            const std::lock_guard<std::mutex> lock(mu);
            ++out.stats.solves;
            (result == 10 ? out.stats.modelSeconds : out.stats.proofSeconds) += took;
        }
        if (halt) throw Halted{};
        return result;
    }

    // Moves the clauses `from` has made since into side `me`'s solver.
    void load(int me, Model& from, RunContext& steps) {
        for (int l : from.clauses) {
            steps.tick();
            solvers[me]->add(l);
        }
        from.clauses.clear();
    }
    void count(std::size_t c, std::size_t width) {
        Counter& counter = counters[c];
        counter.out = totalizer(model, counter.inputs, 0, counter.inputs.size(), width, work);
        load(kClimb, model, work);
        for (std::size_t k = 0; k < counter.out.size(); ++k) outputOf[counter.out[k]] = {c, k};
    }
    // Output k of count c, widening the count first where it has none yet. A wider count is made
    // anew, with outputs of its own: one held from before stays what it was.
    int output(std::size_t c, std::size_t k) {
        if (k >= counters[c].out.size()) count(c, 2 * counters[c].out.size());
        return counters[c].out[k];
    }
    std::vector<int> failedOf(const std::vector<int>& assumed) {
        std::vector<int> failed;
        for (int l : assumed) {
            if (solvers[kClimb]->failed(-l)) failed.push_back(l);
        }
        return failed;
    }
    // Proves one more join from a core of the climb, made smaller first where it can be cheaply.
    std::vector<int> counted(std::vector<int> core) {
        CaDiCaL::Solver& climber = *solvers[kClimb];
        // A smaller core gives a tighter count: the core alone often fails on fewer.
        for (int round = 0; round < 2 && core.size() > 2; ++round) {
            for (int l : core) climber.assume(-l);
            if (solve(kClimb, 1000) != 20) break;
            std::vector<int> smaller = failedOf(core);
            if (smaller.size() == core.size()) break;
            core.swap(smaller);
        }
        const std::lock_guard<std::mutex> lock(mu);
        ++out.stats.cores;
        provenLocked(++cost);
        return core;
    }
    // `from` less the literals of `drop`, in its order.
    static std::vector<int> without(const std::vector<int>& from, std::vector<int> drop) {
        std::sort(drop.begin(), drop.end());
        std::vector<int> kept;
        for (int l : from) {
            if (!std::binary_search(drop.begin(), drop.end(), l)) kept.push_back(l);
        }
        return kept;
    }
    // Puts a count over each of `cores`, which share no literal, in place of its literals among
    // the soft, allowing one of them.
    void replace(std::vector<std::vector<int>> cores) {
        CaDiCaL::Solver& climber = *solvers[kClimb];
        std::vector<int> all;
        for (const std::vector<int>& core : cores) all.insert(all.end(), core.begin(), core.end());
        std::vector<int> next = without(soft, std::move(all));
        for (std::vector<int>& core : cores) {
            for (int l : core) {
                const auto it = outputOf.find(l);
                if (it == outputOf.end()) continue;
                const auto [c, k] = it->second;
                if (k + 1 < counters[c].inputs.size()) next.push_back(output(c, k + 1));
            }
            if (core.size() == 1) {
                climber.add(core[0]);
                climber.add(0);
            } else {
                counters.push_back({std::move(core), {}});
                count(counters.size() - 1, 2);
                next.push_back(counters.back().out[1]);
            }
        }
        soft.swap(next);
    }

    // A new count often must allow more than one of its core: each more it must, found cheaply
    // on its own, is one more join proven without a core over all the soft.
    void exhaust(std::size_t c) {
        CaDiCaL::Solver& climber = *solvers[kClimb];
        const int was = counters[c].out[1];  // the one among the soft
        int now = was;
        for (std::size_t k = 1; k + 1 < counters[c].inputs.size(); ++k) {
            climber.assume(-now);
            if (solve(kClimb, 1000) != 20) break;
            climber.add(now);
            climber.add(0);
            now = output(c, k + 1);
            const std::lock_guard<std::mutex> lock(mu);
            ++out.stats.cores;
            provenLocked(++cost);
        }
        if (now == was) return;
        for (int& l : soft) {
            if (l == was) l = now;
        }
    }

    // One call of each side; 0 when it ran out of conflicts.
    int climbStep(int conflicts) {
        addCrossings(kClimb);
        // Cores found with the earlier ones' literals left out share none, so each proves one more
        // join by itself, and they are counted together once no more are found.
        std::vector<std::vector<int>> found;
        std::vector<int> open = soft;
        int result = 20;
        while (!open.empty()) {
            // Taken from the last: newest counts first, then the cuts from the end of the text. That
            // proved a little more on long inputs in 10 s (random ACGT of 10,000: 1,822, not 1,809).
            for (auto l = open.rbegin(); l != open.rend(); ++l) solvers[kClimb]->assume(-*l);
            result = solve(kClimb, conflicts);
            if (result != 20) break;
            found.push_back(counted(failedOf(open)));
            open = without(open, found.back());
        }
        if (result == 10 && !forbidCrossings(kClimb)) {
            takeModel(kClimb);
            if (found.empty()) proven(cost);
        }
        if (!found.empty()) {
            const std::size_t before = counters.size();
            replace(std::move(found));
            for (std::size_t c = before; c < counters.size(); ++c) exhaust(c);
        }
        return result;
    }
    int descentStep(int conflicts) {
        addCrossings(kDescent);
        std::uint64_t below;  // the count asked to stay under
        {
            // The other side may have just met the bound, leaving no count below the best to ask for.
            const std::lock_guard<std::mutex> lock(mu);
            if (out.optimal) throw Halted{};
            below = bestJoins;
        }
        solvers[kDescent]->assume(-atLeast[below - forced - 1]);
        const int result = solve(kDescent, conflicts);
        if (result == 10 && !forbidCrossings(kDescent)) takeModel(kDescent);
        if (result == 20) proven(below);
        return result;
    }

    // A better parse that keeps the best one's cuts outside open boundaries [from, to): a search
    // the solver finishes fast where one over every cut would not.
    int windowStep(int conflicts, std::size_t from, std::size_t to) {
        addCrossings(kDescent);
        std::uint64_t below;
        std::vector<char> cutThere(n + 1, 0);
        {
            const std::lock_guard<std::mutex> lock(mu);
            if (out.optimal) throw Halted{};
            below = bestJoins;
            for (const PHRASE& ph : out.best) cutThere[ph.start] = 1;
        }
        CaDiCaL::Solver& solver = *solvers[kDescent];
        to = std::min(to, openAt.size());
        int fewer = 0;  // the count asked to stay under
        if (atLeast.empty()) {
            // Outside the window the cuts stay, so fewer inside is a better parse.
            std::size_t inside = 0;
            for (std::size_t k = from; k < to; ++k) inside += cutThere[openAt[k]];
            if (inside == 0) return 20;
            Counter& count = windowCounts[{from, to}];
            if (count.out.size() < inside) {
                // Counts stay in the solver once made: past their room, only those made serve.
                const std::uint64_t literals = totalizerLiterals(to - from, inside);
                if (literals > windowRoom) return 20;
                windowRoom -= literals;
                count.inputs.clear();
                for (std::size_t k = from; k < to; ++k) count.inputs.push_back(cut[openAt[k]]);
                count.out = totalizer(windowModel, count.inputs, 0, count.inputs.size(), inside, windowWork);
                load(kDescent, windowModel, windowWork);
            }
            fewer = -count.out[inside - 1];
        } else {
            fewer = -atLeast[below - forced - 1];
        }
        auto fix = [&](std::size_t k) {
            const std::uint64_t b = openAt[k];
            solver.assume(cutThere[b] ? cut[b] : -cut[b]);
        };
        // The solver takes assumptions in order, and a conflict near the window undoes those taken
        // after the ones it involves. Without the count over all cuts, the windows are all the
        // descent does: there the cuts far from the window go first (windows on 10,000 bytes then
        // take a quarter of the time). With it, text order left the proofs of short inputs faster.
        if (!atLeast.empty()) {
            solver.assume(fewer);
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
            solver.assume(fewer);
        }
        {
            const std::lock_guard<std::mutex> lock(mu);
            ++out.stats.windows;
        }
        const int result = solve(kDescent, conflicts);
        if (result == 10 && !forbidCrossings(kDescent)) takeModel(kDescent);
        return result;
    }
    // Windows of `size` open boundaries across the text, each half over the last; true when one
    // gave a better parse.
    bool sweep(std::size_t size) {
        std::vector<std::size_t> starts;
        for (std::size_t from = 0; from < openAt.size(); from += size / 2) {
            starts.push_back(from);
            if (from + size >= openAt.size()) break;
        }
        // Without the count over all cuts the inputs are long, and a sweep may not end before
        // the deadline: it starts from the end of the text, where more lies before a window to
        // reuse. The greedy's parse is further from the best there (random ACGT of 10,000 ends
        // 34 joins lower in 10 s, genes of 10,000 23), and where sweeps end, no worse.
        if (atLeast.empty()) std::reverse(starts.begin(), starts.end());
        bool better = false;
        for (const std::size_t from : starts) {
            const std::uint64_t before = joinsNow();
            // A model rejected for crossing sources is tried again, with the pair forbidden.
            for (int round = 0; round < 4; ++round) {
                if (windowStep(kWindowConflicts, from, from + size) != 10) break;
            }
            better = better || joinsNow() < before;
        }
        return better;
    }
    // After a call over all cuts that ran out of conflicts: windows while they find better parses,
    // and larger windows next time once they stop. Past the whole text they would only repeat
    // that call, and where it is proving the best optimal (short inputs) they find nothing: each
    // size is swept to no avail at most once.
    void sweeps() {
        if (window >= openAt.size()) return;
        bool better = false;
        while (sweep(window)) better = true;
        if (!better) window *= 2;
    }
    // Without the count over all cuts the windows are all the descent has: each round sweeps
    // them from small to the largest whose counts stay small, each size while it finds better.
    void sweepRound() {
        for (std::size_t size = kWindow; size <= kLargestCountedWindow && !halt; size *= 2) {
            while (sweep(size)) {
            }
        }
    }
    std::uint64_t joinsNow() {
        const std::lock_guard<std::mutex> lock(mu);
        return bestJoins;
    }

    // A side on a thread of its own: a call that runs out of conflicts comes back to take what the
    // other found, and its next budget is twice as large.
    void alone(int me) {
        setUp(me);
        if (me == kDescent && atLeast.empty()) {
            while (!halt) sweepRound();
            return;
        }
        for (int budget = 1000; !halt;) {
            if ((me == kClimb ? climbStep(budget) : descentStep(budget)) != 0) continue;
            budget = std::min(2 * budget, 1 << 20);
            if (me == kDescent) sweeps();
        }
    }
    // Both on one thread. Each keeps its turn while it makes progress within its budget. Where
    // cores are cheap they come within the least budget; where they are not, the descent is the
    // better bet, so the climb gets a sixteenth of its budget (a quarter took a fifth longer on 2
    // and 4 letters, and no less on prose).
    void byTurns() {
        setUp(kClimb);
        setUp(kDescent);
        for (int budget = 1000; !halt; budget = std::min(2 * budget, 1 << 24)) {
            for (int result = 20; result != 0 && !halt;) result = climbStep(std::max(1000, budget / 16));
            if (atLeast.empty()) {
                // One sweep of each size, then the climb's turn again.
                for (std::size_t size = kWindow; size <= kLargestCountedWindow && !halt; size *= 2)
                    sweep(size);
                continue;
            }
            for (int result = 10; result != 0 && !halt;) result = descentStep(budget);
            if (!halt) sweeps();
        }
    }

    // Runs `work` on a thread of its own that keeps this alive; what it throws ends the run.
    template <typename Work>
    static std::thread start(const std::shared_ptr<Solving>& self, Work work) {
        return std::thread([self, work] {
            try {
                work(*self);
            } catch (const Halted&) {
            } catch (...) {
                const std::lock_guard<std::mutex> lock(self->mu);
                if (!self->error) self->error = std::current_exception();
                self->endLocked();
            }
        });
    }
};

}  // namespace

SAT_OUTCOME solveIndex(const LAYOUT& layout, const PARSE& start, std::uint64_t lower, RunContext& ctx,
                       std::uint64_t maxLiterals, int threads) {
    SAT_OUTCOME out;
    out.best = start;
    std::uint64_t bestJoins = parseJoins(layout, start);
    out.lower = std::min(lower, bestJoins);
    out.optimal = bestJoins <= lower;
    if (out.optimal) return out;
    const std::uint64_t n = layout.text.size();
    SAT_STATS& stats = out.stats;
    auto clock = std::chrono::steady_clock::now();
    // A large model takes longer to free than a stopped caller should wait: where the caller
    // takes leftovers, the solvers' threads are left to end on their own and the last owner
    // frees the model; otherwise they end, and it is freed, before this returns.
    struct Leftovers {
        explicit Leftovers(RunContext& on) : ctx(on) {}
        Leftovers(const Leftovers&) = delete;
        Leftovers& operator=(const Leftovers&) = delete;
        RunContext& ctx;
        std::shared_ptr<Solving> state = std::make_shared<Solving>();
        std::vector<std::thread> workers;
        std::uint64_t bytes = 0;
        ~Leftovers() {
            state->halt = true;  // on every way out, a thread that was started cannot go on alone
            for (std::thread& w : workers) {
                if (ctx.releaseLater) {
                    w.detach();
                } else {
                    w.join();
                }
            }
            if (ctx.releaseLater) ctx.releaseLater(std::move(state), bytes);
        }
    } keep(ctx);
    const std::shared_ptr<Solving>& S = keep.state;
    try {
        // Each occurrence takes several literals, so past this many the model cannot fit.
        std::vector<Group>& groups = S->groups;
        if (!repeatedTexts(layout, maxLiterals / 8, ctx, groups)) return out;

        // Reuses from one start reach this long before their cuts are said through chains.
        constexpr std::uint64_t kChainFrom = 8;
        // Boundaries inside no reusable text are always cuts; only the others get a variable.
        std::vector<char> boundary(n + 1, 0);
        for (std::uint64_t o : layout.offset) boundary[o] = 1;
        std::vector<std::int64_t> inside(n + 2, 0);      // reuses starting minus ending at each boundary
        std::vector<std::uint64_t> longestAt(n + 1, 0);  // the longest reuse from each start
        std::uint64_t literals = 0;
        for (Group& g : groups) {
            const std::size_t m = g.pos.size();
            g.src.assign(m, 0);
            g.reuse.assign(m, 0);
            g.last.assign(m, 0);
            for (std::size_t t = 0; t < m; ++t) {
                ctx.tick();
                if (g.pos[0] + g.len > g.pos[t]) continue;
                ++inside[g.pos[t] + 1];
                --inside[g.pos[t] + g.len];
                longestAt[g.pos[t]] = std::max(longestAt[g.pos[t]], g.len);
                literals += 2 * (std::min(g.len, kChainFrom) + 4);
            }
            literals += 17 * m;
            if (literals > maxLiterals) return out;
        }
        std::vector<char> coverable(n + 1, 0);
        std::int64_t depth = 0;
        for (std::uint64_t b = 1; b <= n; ++b) {
            depth += inside[b];
            coverable[b] = depth > 0;
        }
        Model& model = S->model;
        std::vector<int>& cut = S->cut;
        cut.assign(n + 1, 0);
        std::vector<int> cutLits;
        std::uint64_t forced = 0;  // cuts at boundaries inside no reusable text
        for (std::uint64_t b = 0; b <= n; ++b) {
            if (boundary[b]) continue;
            if (!coverable[b]) {
                ++forced;
                continue;
            }
            cut[b] = model.fresh();
            cutLits.push_back(cut[b]);
            S->openAt.push_back(b);
        }
        // Every parse cuts there, so the forced cuts alone bound the joins from below.
        out.lower = std::max(out.lower, std::min(forced, bestJoins));
        if (bestJoins <= out.lower) {
            out.optimal = true;
            return out;
        }
        const std::size_t width = bestJoins - forced;
        // What a model takes: the clauses as built, and each solver's copy with its watches and
        // what it learns (80 to 160 bytes a literal after 10 s, measured on genes and random DNA).
        constexpr std::uint64_t kBytesPerLiteral = 128;
        auto fits = [&](std::uint64_t lits) {
            return lits <= maxLiterals && ctx.held() + lits * kBytesPerLiteral <= ctx.memoryBudget;
        };
        // The count over all cuts is most of a long input's model. Where it does not fit, a run with
        // a deadline still gets the solver without it, and the descent counts each window instead.
        const std::uint64_t countLiterals = totalizerLiterals(cutLits.size(), width);
        const bool windowed = !fits(literals + countLiterals) && ctx.tuning.anytime && fits(literals);
        if (!windowed) literals += countLiterals;
        if (literals > maxLiterals) return out;
        // A model that would not fit in the run's budget is not built.
        keep.bytes = literals * kBytesPerLiteral;
        HeldBytes held(ctx);
        held.add(keep.bytes);
        if (ctx.overBudget()) {
            ctx.stopped = StopReason::memory;
            return out;
        }
        out.tried = true;

        // ¬ph ∨ cut: a variable, or true at a target boundary or a forced cut.
        auto needCut = [&](int v, std::uint64_t b) {
            if (cut[b] != 0) model.add({-v, cut[b]});
        };
        std::vector<std::vector<int>> cover(n + 1);
        std::vector<std::vector<std::pair<std::uint64_t, int>>> startingAt(n + 1);  // (length, reuse)
        auto& reuseAt = S->reuseAt;
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            Group& g = groups[gi];
            const std::size_t m = g.pos.size();
            int chain = 0;  // some occurrence so far is a source
            std::size_t r = 0;
            for (std::size_t t = 0; t < m; ++t) {
                ctx.tick();
                const std::uint64_t p = g.pos[t];
                // Sources up to the last occurrence ending at or before p, joined into the chain.
                for (; r < m && g.pos[r] + g.len <= p; ++r) {
                    const int s = model.fresh();
                    g.src[r] = s;
                    needCut(s, g.pos[r]);
                    needCut(s, g.pos[r] + g.len);
                    if (chain == 0) {
                        chain = s;
                    } else {
                        // One source per text is enough: the earliest serves every reuse a later one
                        // would, and dropping sources only drops cuts and crossings. So the chain is
                        // exactly "some source so far", and a second source is refused; proofs of
                        // optimality on small alphabets then take about a third less.
                        const int c = model.fresh();
                        model.add({-c, chain, s});
                        model.add({-chain, c});
                        model.add({-s, c});
                        model.add({-s, -chain});
                        chain = c;
                    }
                }
                if (r == 0) continue;
                const int v = model.fresh();
                g.reuse[t] = v;
                g.last[t] = r - 1;
                reuseAt.emplace(p * (n + 1) + g.len, std::make_pair(gi, t));
                model.add({-v, chain});
                needCut(v, p);
                needCut(v, p + g.len);
                if (longestAt[p] >= kChainFrom) {
                    startingAt[p].emplace_back(g.len, v);
                    continue;
                }
                for (std::uint64_t b = p + 1; b < p + g.len; ++b) {
                    model.add({-v, -cut[b]});
                    cover[b].push_back(v);
                }
            }
        }
        // A reuse keeps the boundaries inside it uncut, and every uncut boundary lies inside one.
        // Said of each reuse and each boundary inside it, as above, that grows with the cube of a
        // long repeat's length; from a start with long reuses, chains over the lengths take its
        // square. (Short ones keep their clauses next to the reuse: given later, the same clauses
        // left DNA of 192 unsolved in 60 s, where it takes 38 s.)
        for (std::uint64_t p = 0; p < n; ++p) {
            const std::vector<std::pair<std::uint64_t, int>>& here = startingAt[p];
            const std::uint64_t longest = longestAt[p];
            if (longest < kChainFrom) continue;
            // uncut[l]: no cut inside [p, p + l); longer[d]: some reuse from p is longer than d.
            std::vector<int> uncut(longest + 1, 0), longer(longest + 1, 0), reuseOf(longest + 1, 0);
            for (const auto& [len, v] : here) reuseOf[len] = v;
            for (std::uint64_t l = 2; l <= longest; ++l) {
                ctx.tick();
                uncut[l] = model.fresh();
                model.add({-uncut[l], -cut[p + l - 1]});
                if (l > 2) model.add({-uncut[l], uncut[l - 1]});
            }
            for (const auto& [len, v] : here) model.add({-v, uncut[len]});
            for (std::uint64_t d = longest - 1; d >= 1; --d) {
                ctx.tick();
                longer[d] = model.fresh();
                model.clauses.push_back(-longer[d]);
                if (reuseOf[d + 1] != 0) model.clauses.push_back(reuseOf[d + 1]);
                if (d + 1 < longest) model.clauses.push_back(longer[d + 1]);
                model.clauses.push_back(0);
                cover[p + d].push_back(longer[d]);
            }
        }
        std::vector<std::vector<std::pair<std::uint64_t, int>>>().swap(startingAt);
        for (std::uint64_t b = 0; b <= n; ++b) {
            if (cut[b] == 0) continue;
            ctx.tick();
            model.clauses.push_back(cut[b]);
            for (int v : cover[b]) model.clauses.push_back(v);
            model.clauses.push_back(0);
        }
        std::vector<std::vector<int>>().swap(cover);
        // Sources that cross exclude each other. Given up front while they are few (short repeats);
        // past the budget the rest are left to the check of each model below.
        {
            std::vector<std::vector<std::pair<std::uint64_t, int>>> sourcesAt(n + 1);  // (end, var)
            for (const Group& g : groups) {
                for (std::size_t r = 0; r < g.pos.size(); ++r) {
                    if (g.src[r] != 0) sourcesAt[g.pos[r]].emplace_back(g.pos[r] + g.len, g.src[r]);
                }
            }
            // The model as built may pass its estimate (long repeats): then it is not solved.
            const std::uint64_t count = windowed ? 0 : countLiterals;
            keep.bytes = (model.clauses.size() + count) * kBytesPerLiteral;
            held.set(keep.bytes);
            if (ctx.overBudget()) {
                out.tried = false;
                ctx.stopped = StopReason::memory;
                return out;
            }
            // What is left under both caps goes to crossings and, without the count over all cuts,
            // half of it to the windows' counts.
            const std::uint64_t built = model.clauses.size() + count;
            std::uint64_t room = std::min((ctx.memoryBudget - ctx.held()) / kBytesPerLiteral,
                                          maxLiterals > built ? maxLiterals - built : 0);
            if (windowed) {
                S->windowRoom = room / 2;
                room -= S->windowRoom;
            }
            std::uint64_t budget = std::min(maxLiterals / 4, room);
            for (std::uint64_t k = 0; k <= n && budget > 0; ++k) {
                for (const auto& [l, a] : sourcesAt[k]) {
                    for (std::uint64_t k2 = k + 1; k2 < l && budget > 0; ++k2) {
                        for (const auto& [l2, b] : sourcesAt[k2]) {
                            ctx.tick();
                            if (l2 <= l || budget < 3) continue;
                            model.add({-a, -b});
                            budget -= 3;
                        }
                    }
                }
            }
            keep.bytes = (model.clauses.size() + count + S->windowRoom) * kBytesPerLiteral;
            held.set(keep.bytes);
        }
        S->targets = layout.offset.size() - 1;
        S->n = n;
        S->forced = forced;
        S->bestJoins = bestJoins;
        S->soft = cutLits;
        S->cost = forced;
        S->climbLiterals = model.clauses.size();
        if (!windowed) S->atLeast = totalizer(model, cutLits, 0, cutLits.size(), width, ctx);
        stats.variables = model.vars;
        S->baseVars = model.vars;
        S->windowModel.vars = model.vars;
        stats.literals = model.clauses.size();
        S->base.swap(model.clauses);
        stats.cutVariables = cutLits.size();
        stats.buildSeconds = secondsSince(clock);

        for (const PHRASE& ph : start) {
            if (cut[ph.start] != 0) S->descentPhases.push_back(cut[ph.start]);
            if (ph.source == kNoSource) continue;
            const auto it = reuseAt.find(ph.start * (n + 1) + (ph.end - ph.start));
            if (it == reuseAt.end()) continue;
            const Group& g = groups[it->second.first];
            S->descentPhases.push_back(g.reuse[it->second.second]);
            const auto at = std::lower_bound(g.pos.begin(), g.pos.end(), ph.source);
            if (at != g.pos.end() && *at == ph.source && g.src[at - g.pos.begin()] != 0)
                S->descentPhases.push_back(g.src[at - g.pos.begin()]);
        }

        // A text that occurs nowhere before lies inside no reuse, so every parse cuts somewhere
        // inside it. Each phrase of the copy parse, with the next byte, is such a text, and so is
        // its shortest end that still takes that byte. These cores are disjoint, and the climb
        // starts from them, not from nothing: finding them again took most of its time on long
        // inputs.
        {
            const std::vector<std::uint64_t> copyLength = earlierCopyLengths(layout, ctx);
            std::vector<std::vector<int>> cores;
            // The copy parse takes the longest copy at each step; copies stop at a target's end.
            for (std::uint64_t start = 0, end = 0; start < n; start = end) {
                end = start + std::max<std::uint64_t>(1, copyLength[start]);
                if (boundary[end]) continue;   // a target's last phrase
                std::uint64_t from = end - 1;  // text[from, end] occurs nowhere before
                while (copyLength[from] >= end + 1 - from) --from;
                std::vector<int> core;
                for (std::uint64_t b = from + 1; b <= end && (core.empty() || core.back() != 0); ++b)
                    core.push_back(cut[b]);
                if (core.back() != 0) cores.push_back(std::move(core));  // else a forced cut is inside
            }
            S->cost += cores.size();
            S->seedCores = std::move(cores);
            out.lower = std::max(out.lower, std::min(S->cost, bestJoins));
            if (bestJoins <= out.lower) {
                out.optimal = true;
                return out;
            }
        }

        // Only this thread may ask `ctx` whether to stop: its poll is not meant to be shared.
        bool asked = false;
        std::exception_ptr pollError;
        std::exception_ptr error;
        auto askedToStop = [&] {
            if (!ctx.stopRequested) return false;
            try {
                asked = ctx.stopRequested();
            } catch (...) {
                pollError = std::current_exception();
                asked = true;
            }
            return asked;
        };
        if (!askedToStop()) {
            S->out = out;
            std::vector<std::thread>& workers = keep.workers;
            if (threads >= 2) {
                workers.push_back(Solving::start(S, [](Solving& s) { s.alone(Solving::kClimb); }));
                workers.push_back(Solving::start(S, [](Solving& s) { s.alone(Solving::kDescent); }));
            } else {
                workers.push_back(Solving::start(S, [](Solving& s) { s.byTurns(); }));
            }
            std::unique_lock<std::mutex> lock(S->mu);
            while (!S->halt) {
                S->ended.wait_for(lock, std::chrono::milliseconds(5));
                if (S->halt) break;
                lock.unlock();
                const bool stop = askedToStop();
                lock.lock();
                if (stop) S->endLocked();
            }
            out = S->out;
            error = S->error;
            lock.unlock();
        }
        if (pollError) std::rethrow_exception(pollError);
        if (error) std::rethrow_exception(error);
        if (asked && !out.optimal) ctx.stopped = StopReason::asked;
    } catch (const RunStopped&) {
        // Keep the best parse and the bound proven so far.
    }
    return out;
}

}  // namespace motifloom
