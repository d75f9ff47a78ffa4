// Runs the fixed corpus through the search in seeded mode and prints, per input: median wall
// time, index, pathways, nodes, end states, filter calls, walked schemes, equal-substring pairs
// looked at, cache hits and misses, peak memory. With --compare, each speed-up is also switched
// off on its own, and all of them together, in the same run, with the ratio of times and whether
// the lines stayed the same; --baseline does the last only.
//
//   bench_search [--corpus FILE] [--runs N] [--limit SECONDS] [--compare | --baseline]
//                [--only SUBSTRING] [--random LETTERS LENGTH COUNT]
//
// --random replaces the corpus with COUNT strings of LENGTH letters drawn from LETTERS by a fixed
// generator, and ends with the slowest of them, to back claims about every such string.
//
// The limit covers all runs of one input and configuration; past it the line says so.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "depthFirst.h"
#include "main.h"

namespace {

struct Problem {
    std::string name;
    std::vector<std::string> targets;
};

struct Config {
    const char* name;
    motifloom::Tuning tuning;
};

struct Figures {
    bool ok = false;
    double seconds = 0;
    unsigned long long index = 0, paths = 0, nodes = 0, ends = 0, filters = 0, schemes = 0, pairs = 0,
                       hits = 0, misses = 0;
    unsigned long long linesHash = 0;
    double peakMiB = 0;
};

std::vector<Problem> readCorpus(const std::string& path) {
    std::vector<Problem> problems;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Problem p;
        std::stringstream fields(line);
        std::string field;
        std::getline(fields, p.name, '\t');
        while (std::getline(fields, field, '\t')) p.targets.push_back(field);
        problems.push_back(p);
    }
    return problems;
}

std::vector<Problem> randomProblems(const std::string& letters, std::size_t length, int count) {
    std::mt19937 gen(20261213);
    std::vector<Problem> problems;
    for (int k = 0; k < count; ++k) {
        std::string s(length, ' ');
        for (char& c : s) c = letters[gen() % letters.size()];
        problems.push_back({"random_" + std::to_string(k), {s}});
    }
    return problems;
}

// Everything a report line shows, in order.
unsigned long long hashPaths(const std::vector<motifloom::ONE_PATH>& paths) {
    unsigned long long h = 1469598103934665603ULL;
    auto mix = [&](unsigned long long v) { h = (h ^ v) * 1099511628211ULL; };
    for (const auto& path : paths) {
        mix(path.assemblyIndex);
        for (std::size_t i = 0; i < path.dupStrs.size(); ++i) {
            mix(path.dupCounts[i]);
            for (unsigned char c : path.dupStrs[i]) mix(c);
            mix(256);
        }
        mix(257);
    }
    return h;
}

// One measurement in a child process, so that peak memory is the run's own and a run past the
// limit can be ended.
Figures measure(const Problem& problem, const motifloom::Tuning& tuning, int runs, int limit) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(static_cast<unsigned>(limit));
        Figures f;
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            std::vector<std::string> strings = problem.targets;
            motifloom::RunContext ctx;
            ctx.seeds.runSeed = 1;
            ctx.tuning = tuning;
            const auto start = std::chrono::steady_clock::now();
            const motifloom::RNA record(strings);
            const auto result = motifloom::depthFirstSearch(
                record, motifloom::kCacheCapacity, motifloom::kCacheBatch, motifloom::kCacheShortLen, ctx);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            f.index = result.paths.empty() ? motifloom::upperBound(record) : result.paths[0].assemblyIndex;
            f.paths = result.paths.size();
            f.nodes = ctx.stats.nodes;
            f.ends = ctx.stats.endStates;
            f.filters = ctx.stats.filterCalls;
            f.schemes = ctx.stats.schemes;
            f.pairs = ctx.stats.pairs;
            f.hits = ctx.stats.cacheHits;
            f.misses = ctx.stats.cacheMisses;
            f.linesHash = hashPaths(result.paths);
        }
        std::sort(times.begin(), times.end());
        f.seconds = times[times.size() / 2];
        f.ok = true;
        if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    const bool got = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!got) return {};
    f.peakMiB = usage.ru_maxrss / 1024.0;
    return f;
}

void print(const char* problem, const char* config, const Figures& f, const Figures* base) {
    if (!f.ok) {
        std::printf("%-20s %-12s %10s\n", problem, config, "over limit");
        std::fflush(stdout);
        return;
    }
    std::printf("%-20s %-12s %10.4f %5llu %5llu %10llu %9llu %8llu %13llu %11llu %9llu %9llu %8.1f", problem,
                config, f.seconds, f.index, f.paths, f.nodes, f.ends, f.filters, f.schemes, f.pairs, f.hits,
                f.misses, f.peakMiB);
    if (base != nullptr && base->ok) {
        std::printf("  x%-9.1f %s", f.seconds / std::max(base->seconds, 1e-6),
                    f.linesHash == base->linesHash ? "same" : "DIFFERENT");
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus = "benchmarks/corpus.tsv";
    std::string only;
    int runs = 3;
    int limit = 60;
    bool compare = false;
    bool baseline = false;
    std::string letters;
    std::size_t length = 0;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--corpus")
            corpus = next();
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(next().c_str()));
        else if (arg == "--limit")
            limit = std::max(1, std::atoi(next().c_str()));
        else if (arg == "--compare")
            compare = true;
        else if (arg == "--baseline")
            baseline = true;
        else if (arg == "--only")
            only = next();
        else if (arg == "--random") {
            letters = next();
            length = static_cast<std::size_t>(std::max(1, std::atoi(next().c_str())));
            count = std::max(1, std::atoi(next().c_str()));
        } else {
            std::fprintf(stderr, "bench_search: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    const std::vector<Problem> problems =
        letters.empty() ? readCorpus(corpus) : randomProblems(letters, length, count);
    if (problems.empty()) {
        std::fprintf(stderr, "bench_search: no problems in %s\n", corpus.c_str());
        return 2;
    }
    // Each configuration names what it turns off.
    using motifloom::FilterWay;
    using motifloom::SearchWay;
    using T = motifloom::Tuning;
    std::vector<Config> configs = {{"all on", {}}};
    if (compare) {
        configs.push_back({"-directSaves", T{FilterWay::reference, SearchWay::reusing, {}}});
        configs.push_back({"-reuseStates", T{FilterWay::direct, SearchWay::plain, {}}});
        configs.push_back({"-bound", T{FilterWay::direct, SearchWay::reusing, {false, true}}});
        configs.push_back({"-longestFirst", T{FilterWay::direct, SearchWay::reusing, {true, false}}});
    }
    if (compare || baseline) {
        configs.push_back({"all off", T{FilterWay::reference, SearchWay::plain, {false, false}}});
    }
    std::printf("%-20s %-12s %10s %5s %5s %10s %9s %8s %13s %11s %9s %9s %8s  %s\n", "input", "config",
                "median s", "index", "paths", "nodes", "ends", "filters", "schemes", "pairs", "hits",
                "misses", "peakMiB", configs.size() > 1 ? "time/on  lines" : "");
    const Problem* slowest = nullptr;
    Figures slowestFigures;
    for (const Problem& p : problems) {
        if (!only.empty() && p.name.find(only) == std::string::npos) continue;
        const Figures on = measure(p, configs[0].tuning, runs, limit);
        print(p.name.c_str(), configs[0].name, on, nullptr);
        if (slowest == nullptr || !on.ok || (slowestFigures.ok && on.seconds > slowestFigures.seconds)) {
            slowest = &p;
            slowestFigures = on;
        }
        for (std::size_t c = 1; c < configs.size(); ++c) {
            print("", configs[c].name, measure(p, configs[c].tuning, runs, limit), &on);
        }
    }
    if (!letters.empty() && slowest != nullptr) {
        std::printf("slowest of %d: %s (%s)", count, slowest->name.c_str(), slowest->targets[0].c_str());
        if (slowestFigures.ok) {
            std::printf(" %.4f s\n", slowestFigures.seconds);
        } else {
            std::printf(" over the limit of %d s\n", limit);
        }
    }
    return 0;
}
