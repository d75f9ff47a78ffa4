// The index engine's solver on the texts of the given files, one target each: the greedy's joins,
// the lower bound, and what the solver went through (model size, calls, models rejected for
// crossing sources, the descent's calls on windows of the text, cores, seconds building, finding
// models and proving bounds).
//
// With --trace, each better pathway follows its line: when it came (seconds from the start of the
// whole run, the greedy included), its joins, and whether the pathway search or a model found it.
// --no-search leaves the pathway search out.
//
//   bench_sat [--timeout SECONDS] [--threads N] [--max-literals N] [--trace] [--no-search] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RNA.h"
#include "RNA_BOUND.h"
#include "index_GREEDY.h"
#include "index_LOWER.h"
#include "index_SAT.h"

int main(int argc, char** argv) {
    using namespace motifloom;
    double timeout = 60;
    int threads = 2;
    std::uint64_t maxLiterals = kSatMaxLiterals;
    bool trace = false, search = true;
    std::printf("%-28s %6s %6s %6s %6s %6s %9s %10s %6s %6s %6s %6s %6s %7s %7s %7s %7s %7s\n", "file", "n",
                "greedy", "start", "lower", "found", "vars", "literals", "solves", "window", "cross",
                "models", "cores", "greedy", "build", "models", "proof", "wall");
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--timeout") == 0 && a + 1 < argc) {
            timeout = std::atof(argv[++a]);
            continue;
        }
        if (std::strcmp(argv[a], "--max-literals") == 0 && a + 1 < argc) {
            maxLiterals = std::strtoull(argv[++a], nullptr, 10);
            continue;
        }
        if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
            threads = std::atoi(argv[++a]);
            continue;
        }
        if (std::strcmp(argv[a], "--trace") == 0) {
            trace = true;
            continue;
        }
        if (std::strcmp(argv[a], "--no-search") == 0) {
            search = false;
            continue;
        }
        std::ifstream in(argv[a], std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::vector<std::string> targets{buffer.str()};
        const auto start = std::chrono::steady_clock::now();
        auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        RunContext ctx;
        ctx.stopRequested = [&] { return since() > timeout; };
        ctx.tuning.anytime = true;
        ctx.tuning.pathwaySearch = search;
        const LAYOUT layout(targets);
        std::vector<std::string> strings = targets;
        // The bounds the engine starts from.
        const std::uint64_t lower = std::max(lowerBound(RNA(strings), ctx), copyLowerBound(layout, ctx));
        PARSE greedy;
        bestGreedyParse(layout, ctx, greedy);
        const double greedySeconds = since();
        const SAT_OUTCOME out = solveIndex(layout, greedy, lower, ctx, maxLiterals, threads);
        const SAT_STATS& s = out.stats;
        const char* name = std::strrchr(argv[a], '/');
        std::printf(
            "%-28s %6zu %6llu %6llu %6llu %6llu %9llu %10llu %6llu %6llu %6llu %6llu %6llu %7.2f %7.2f %7.2f "
            "%7.2f %7.2f%s\n",
            name ? name + 1 : argv[a], layout.text.size(),
            static_cast<unsigned long long>(parseJoins(layout, greedy)),
            static_cast<unsigned long long>(lower), static_cast<unsigned long long>(out.lower),
            static_cast<unsigned long long>(parseJoins(layout, out.best)),
            static_cast<unsigned long long>(s.variables), static_cast<unsigned long long>(s.literals),
            static_cast<unsigned long long>(s.solves), static_cast<unsigned long long>(s.windows),
            static_cast<unsigned long long>(s.crossRounds), static_cast<unsigned long long>(s.models),
            static_cast<unsigned long long>(s.cores), greedySeconds, s.buildSeconds, s.modelSeconds,
            s.proofSeconds, since(), out.optimal ? "" : "  stopped");
        for (const IMPROVEMENT& i : trace ? s.improvements : std::vector<IMPROVEMENT>{})
            std::printf("    %8.2f s %8llu  %s\n", i.seconds + greedySeconds,
                        static_cast<unsigned long long>(i.joins), i.searched ? "search" : "model");
        std::fflush(stdout);
    }
    return 0;
}
