// Schemes per second that the filter's walk visits on a few fixed records, seeded.
#include <chrono>
#include <cstdio>

#include "filter.h"

int main() {
    using Clock = std::chrono::steady_clock;
    const std::vector<std::vector<std::string>> records = {
        {"abcdefghijklmnopqrstuv"},                  // no duplicate at all: the whole walk
        {"acgtacgttgcaacgtgcatgcta"},                // four letters
        {"abaababaabaababaabab"},                    // Fibonacci-like, many duplicates
        {"the quick brown fox", "jumps over the lazy dog"},
    };
    std::printf("%-50s %12s %12s %14s\n", "record", "schemes", "seconds", "schemes/s");
    for (auto strings : records) {
        std::string label;
        for (const auto& s : strings) label += (label.empty() ? "" : " + ") + s;
        const motifloom::RNA record(strings);
        motifloom::RunContext ctx;
        ctx.seeds.runSeed = 1;
        const auto start = Clock::now();
        std::size_t units = 0;
        do {
            units += motifloom::filter(record, ctx).size();
        } while (Clock::now() - start < std::chrono::milliseconds(500));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-50.50s %12llu %12.3f %14.0f\n", label.c_str(),
                    static_cast<unsigned long long>(ctx.stats.schemes), seconds, ctx.stats.schemes / seconds);
        if (units == 0 && ctx.stats.schemes == 0) return 1;
    }
    return 0;
}
