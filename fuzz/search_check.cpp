#include "search_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "index.h"
#include "index_GREEDY.h"
#include "index_LOWER.h"
#include "index_ONCE.h"
#include "index_SUFFIX.h"
#include "oracle.h"

namespace motifloom::fuzzing {

namespace {

// Up to here the exact index is known, by brute force, in well under a second.
constexpr std::size_t kOracleBytes = 10;
// Moves of the engine's search checked: a second's worth under the sanitizers.
constexpr std::uint64_t kEngineChecks = 1000;

// Deterministic draws for the shapes: the case is its bytes alone.
struct Draws {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    }
};

std::string expand(int shape, std::uint8_t param, const std::uint8_t* body, std::size_t size, Draws& draw) {
    std::string text;
    switch (shape) {
        case 0:
            text.assign(reinterpret_cast<const char*>(body), std::min(size, kMaxSearchBytes));
            break;
        case 1: {
            // The body again and again, each copy with a byte or two changed.
            if (size == 0) break;
            const std::size_t copies = 1 + param;
            for (std::size_t k = 0; k < copies && text.size() < kMaxSearchBytes; ++k) {
                std::string copy(reinterpret_cast<const char*>(body), size);
                for (std::uint64_t m = draw.next() % 3; k > 0 && m > 0; --m)
                    copy[draw.next() % size] = static_cast<char>(body[draw.next() % size]);
                text += copy;
            }
            break;
        }
        case 2:
            // Pairs of a byte and its run's length.
            for (std::size_t k = 0; k + 1 < size && text.size() < kMaxSearchBytes; k += 2)
                text.append(1 + body[k + 1] % 64, static_cast<char>(body[k]));
            break;
        default: {
            // Words of two to five bytes cut from the body, drawn at random.
            std::vector<std::string> words;
            for (std::size_t k = 0; k < size;) {
                const std::size_t len = std::min<std::size_t>(2 + body[k] % 4, size - k);
                words.emplace_back(reinterpret_cast<const char*>(body + k), len);
                k += len;
            }
            if (words.empty()) break;
            const std::size_t length = 16 * (1 + std::size_t{param});
            while (text.size() < length) text += words[draw.next() % words.size()];
            break;
        }
    }
    if (text.size() > kMaxSearchBytes) text.resize(kMaxSearchBytes);
    return text;
}

std::string where(const SearchCase& c) {
    std::string out = " for targets of";
    for (const std::string& t : c.targets) out += " " + std::to_string(t.size());
    return out + " bytes, seed " + std::to_string(c.seed) + ", work " + std::to_string(c.work) + ", memory " +
           std::to_string(c.memory);
}

// Why the parse is not a pathway of `joins` joins whose plan, each product built once, builds
// every target; or an empty string.
std::string pathwayProblem(const std::vector<std::string>& targets, const LAYOUT& layout, const PARSE& parse,
                           std::uint64_t joins) {
    if (parseJoins(layout, parse) != joins) return "the pathway takes other joins than it says";
    PLAN plan;
    try {
        plan = planOfParse(layout, parse);
    } catch (const std::logic_error& e) {
        return std::string("the pathway is no tree: ") + e.what();
    }
    if (plan.size() != joins) return "the plan's joins are not the pathway's";
    buildEachOnce(targets, plan);
    if (std::string why = checkPlan(targets, plan, plan.size()); !why.empty()) return "the plan: " + why;
    return {};
}

std::string aloneProblem(const SearchCase& c) {
    const LAYOUT layout(c.targets);
    if (layout.text.empty()) return {};
    RunContext prep;
    PARSE start;
    bestGreedyParse(layout, prep, start);
    const std::uint64_t lower = copyLowerBound(layout, prep);
    const std::uint64_t startJoins = parseJoins(layout, start);
    if (lower > startJoins) return "the bound passes the greedy's pathway";

    RunContext ctx;
    ctx.seeds.runSeed = c.seed;
    ctx.workBudget = c.work;
    if (c.memory != 0) ctx.memoryBudget = c.memory;
    std::string told;
    std::uint64_t last = startJoins;
    ctx.improved = [&](std::uint64_t joins, std::uint64_t bound) {
        if (told.empty() && (joins >= last || bound != lower || joins < lower))
            told = "told of " + std::to_string(joins) + " joins, bound " + std::to_string(bound) +
                   ", after " + std::to_string(last);
        last = joins;
    };
    std::uint64_t moves = 0;
    PARSE best;
    {
        const CHECK_MOVES check;
        best = refineUntilStopped(layout, start, lower, ctx, moves);
        if (!check.problem().empty()) return "alone: " + check.problem();
    }
    if (!told.empty()) return told;
    // Else the fuzzer would check set-ups alone and never say so.
    if (ctx.stopped == StopReason::effort && moves == 0 && c.work > setUpWork(layout.text.size()))
        return "the budget ended the search before its first move";
    if (ctx.stopped != StopReason::effort && ctx.stopped != StopReason::memory)
        return "the search ended unstopped";
    const std::uint64_t joins = parseJoins(layout, best);
    if (joins > startJoins) return "the search gave a worse pathway than its start";
    if (joins < lower) return "the search's pathway passes the bound";
    if (std::string why = pathwayProblem(c.targets, layout, best, joins); !why.empty()) return why;
    if (layout.text.size() <= kOracleBytes) {
        const std::uint64_t exact = testing::exactAssemblyIndex(c.targets);
        if (lower > exact || joins < exact)
            return "bound " + std::to_string(lower) + " and pathway " + std::to_string(joins) +
                   " about the exact index " + std::to_string(exact);
    }
    return {};
}

std::string engineProblem(const SearchCase& c) {
    std::vector<std::string> targets;
    std::size_t total = 0;
    for (const std::string& t : c.targets) {
        targets.push_back(t.substr(0, kEngineBytes - total));
        total += targets.back().size();
    }
    RunContext ctx;
    ctx.seeds.runSeed = c.seed;
    // Both sides on threads of their own, the search's turns after every call of the descent: by
    // turns on one thread under a budget of work, the climb takes all of it on these short inputs.
    // A second is plenty for them, and a stop then is checked the same.
    ctx.tuning.searchSlice = 0;
    const auto begun = std::chrono::steady_clock::now();
    ctx.stopRequested = [begun] {
        return std::chrono::steady_clock::now() - begun > std::chrono::seconds(1);
    };
    // The cap as a share of a few hundred kilobytes: enough for the model of most of these.
    if (c.memory != 0) ctx.memoryBudget = std::max<std::uint64_t>(c.memory / 8, 1);
    INDEX_RESULT result;
    {
        const CHECK_MOVES check(kEngineChecks);
        result = indexEngine(targets, ctx);
        if (!check.problem().empty()) return "engine: " + check.problem();
    }
    const std::string engine = "the engine's index " + std::to_string(result.index) + ", bound " +
                               std::to_string(result.lower) + (result.optimal ? " optimal" : "");
    if (result.lower > result.index || result.index > result.upper) return engine + " out of order";
    // Stopped before its first plan, the engine does not call even a proven index optimal.
    if (result.optimal ? result.index != result.lower : result.planned && result.index == result.lower)
        return engine + " called optimal wrongly";
    if (result.planned) {
        if (std::string why = checkPlan(targets, result.plan, result.index); !why.empty())
            return engine + ": its plan: " + why;
    } else if (result.index != result.upper || !result.plan.empty()) {
        return engine + " without a plan";
    }
    std::string laid;
    for (const std::string& t : targets) laid += t.size() >= 2 ? t : "";
    if (laid.size() <= kOracleBytes) {
        const std::uint64_t exact = testing::exactAssemblyIndex(targets);
        if (result.lower > exact || result.index < exact || (result.optimal && result.index != exact))
            return engine + ", the exact index " + std::to_string(exact);
    }
    return {};
}

}  // namespace

SearchCase decodeSearchCase(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[6] = {};
    std::copy(data, data + std::min<std::size_t>(size, 6), head);
    SearchCase c;
    c.seed = head[0] | static_cast<std::uint64_t>(head[1]) << 8;
    const std::uint8_t* body = data + std::min<std::size_t>(size, 6);
    const std::size_t bodySize = size - std::min<std::size_t>(size, 6);
    Draws draw{c.seed * 0x9e3779b97f4a7c15ull + bodySize};
    const std::string text = expand(head[4] & 3, head[5], body, bodySize, draw);
    // The suffix sort charges a poll's worth of work before the first move: a budget of 0 stops the
    // search there, any other leaves it moves. Each move is checked against a re-parse of the whole
    // text: the longer the text, the fewer moves.
    const std::uint64_t setUp = setUpWork(text.size());
    const std::uint64_t root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(text.size())));
    c.work = head[2] == 0
                 ? kSearchWorkStep
                 : setUp + std::uint64_t{head[2]} * kSearchWorkStep * 16 / std::max<std::uint64_t>(16, root);
    if (head[3] >= 64) {
        // What the search holds for a text this long, as refineUntilStopped counts it, and the set.
        const std::uint64_t need = SUFFIX::bytesFor(text.size()) + 32 * text.size() + 4096;
        c.memory = std::max<std::uint64_t>(need * (head[3] - 64u) / 96, 1);
    }
    const std::size_t pieces = 1 + (head[4] >> 2 & 3);
    std::vector<std::size_t> cuts{0, text.size()};
    for (std::size_t k = 1; k < pieces; ++k)
        cuts.push_back(text.empty() ? 0 : draw.next() % (text.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
        c.targets.push_back(text.substr(cuts[k], cuts[k + 1] - cuts[k]));
    return c;
}

SET_STATE stateOf(const REUSES& set) {
    SET_STATE s;
    s.joins = set.joins();
    s.texts.reserve(3 * set.chosen().size());
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> texts;
    for (std::uint32_t id : set.chosen()) texts.emplace_back(set.place(id), set.length(id), set.uses(id));
    std::sort(texts.begin(), texts.end());
    for (const auto& [place, length, uses] : texts) s.texts.insert(s.texts.end(), {place, length, uses});
    const PARSE parse = set.parse();
    s.parse.reserve(2 * parse.size());
    for (const PHRASE& p : parse) s.parse.insert(s.parse.end(), {p.start, p.source});
    return s;
}

bool operator==(const SET_STATE& a, const SET_STATE& b) {
    return a.joins == b.joins && a.texts == b.texts && a.parse == b.parse;
}

std::string setProblem(const REUSES& set) {
    if (!set.consistent()) return "the set's counts are not those of its parses";
    const PARSE parse = set.parse();
    if (parseJoins(set.layout(), parse) != set.joins()) return "the set's pathway takes other joins";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> texts;
    for (std::uint32_t id : set.chosen()) texts.emplace_back(set.place(id), set.length(id));
    REUSES fresh(set.layout(), set.suffix());
    fresh.reset(texts);
    if (!fresh.consistent()) return "the set parsed from scratch is inconsistent";
    if (fresh.joins() > set.joins())
        return "the set parsed from scratch takes " + std::to_string(fresh.joins()) + " joins, not " +
               std::to_string(set.joins()) + " at most";
    return {};
}

void CHECK_MOVES::before(const REUSES& set) {
    if (problem_.empty() && checked_ < most_) before_ = stateOf(set);
}

void CHECK_MOVES::after(const REUSES& set, MoveKind kind, bool kept) {
    ++seen_[static_cast<int>(kind)][kept ? 1 : 0];
    if (!problem_.empty() || checked_ >= most_) return;
    ++checked_;
    static const char* const names[] = {"span", "repeat", "drop", "shift", "stretch"};
    const std::string move = std::string(kept ? "kept " : "undone ") + names[static_cast<int>(kind)] + ": ";
    if (std::string why = setProblem(set); !why.empty()) {
        problem_ = move + why;
    } else if (kept && set.joins() > before_.joins) {
        problem_ = move + "the joins rose";
    } else if (!kept && !(stateOf(set) == before_)) {
        problem_ = move + "the set is not as before";
    }
}

std::string checkSearchCase(const SearchCase& c) {
    if (std::string why = aloneProblem(c); !why.empty()) return why + where(c);
    if (std::string why = engineProblem(c); !why.empty()) return why + where(c);
    return {};
}

}  // namespace motifloom::fuzzing
