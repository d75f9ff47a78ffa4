// The index engine on one long input, as a caller with a time limit gets it: its first answer's
// joins and bound, the best pathway and the proven bound at the end, the most the run held by its
// own count and as resident memory, and when the last better pathway came; then, apart from the
// run, the better of the two greedy pairings (every order of ties), the yardstick of the pathway.
// benchmarks/bench_long.py runs it once per row. With --effort, a budget of work in place of the
// time limit: the same run to the instruction, for callgrind's counts before and after a change.
//
//   bench_long [--timeout SECONDS | --effort UNITS] [--memory BYTES] [--seed N] FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "index.h"
#include "index_GREEDY.h"
#include "index_PARSE.h"

int main(int argc, char** argv) {
    using namespace motifloom;
    double timeout = 60;
    std::uint64_t memory = kDefaultMemoryBudget;
    const char* file = nullptr;
    std::optional<std::uint64_t> seed;
    double effort = 0;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--timeout") == 0 && a + 1 < argc) {
            timeout = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "--memory") == 0 && a + 1 < argc) {
            memory = std::strtoull(argv[++a], nullptr, 10);
        } else if (std::strcmp(argv[a], "--effort") == 0 && a + 1 < argc) {
            effort = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "--seed") == 0 && a + 1 < argc) {
            seed = std::strtoull(argv[++a], nullptr, 10);
        } else {
            file = argv[a];
        }
    }
    if (file == nullptr) {
        std::fprintf(
            stderr,
            "usage: bench_long [--timeout SECONDS | --effort UNITS] [--memory BYTES] [--seed N] FILE\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::vector<std::string> targets{buffer.str()};
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    RunContext ctx;
    ctx.memoryBudget = memory;
    ctx.tuning.anytime = true;
    ctx.seeds.runSeed = seed;
    if (effort > 0) {
        ctx.workBudget = static_cast<std::uint64_t>(effort * static_cast<double>(kWorkPerEffort));
    } else {
        ctx.deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(timeout));
        ctx.stopRequested = [&] { return since() > timeout; };
    }
    std::mutex mu;
    std::uint64_t greedy = 0, cheap = 0, best = UINT64_MAX;
    double first = 0, last = 0;
    ctx.improved = [&](std::uint64_t joins, std::uint64_t lower) {
        const std::lock_guard<std::mutex> lock(mu);
        if (greedy == 0) {
            greedy = joins;
            cheap = lower;
            first = since();
        }
        if (joins < best) {
            best = joins;
            last = since();
        }
    };
    const INDEX_RESULT r = indexEngine(targets, ctx);
    const double wall = since();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    PARSE pairing;
    RunContext apart;
    const LAYOUT layout(targets);
    bestGreedyParse(layout, apart, pairing);
    const char* engines[] = {"greedy", "sat", "local"};
    std::printf(
        "n %zu greedy %llu firstjoins %llu cheap %llu pathway %llu bound %llu first %.2f last %.2f wall %.2f "
        "held %llu rss %llu engine %s\n",
        targets[0].size(), static_cast<unsigned long long>(parseJoins(layout, pairing)),
        static_cast<unsigned long long>(greedy), static_cast<unsigned long long>(cheap),
        static_cast<unsigned long long>(r.index), static_cast<unsigned long long>(r.lower), first, last, wall,
        static_cast<unsigned long long>(ctx.stats.peakBytes),
        static_cast<unsigned long long>(usage.ru_maxrss) * 1024, engines[static_cast<int>(r.engine)]);
    return 0;
}
