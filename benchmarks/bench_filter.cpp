// The filter's walk over cut schemes on a few fixed records, seeded: schemes visited per
// second and nanoseconds per step for the reference walk, the tight walk, and the tight walk
// with its provably safe pruning, side by side.
#include <chrono>
#include <cstdio>

#include "filter.h"

int main() {
    using Clock = std::chrono::steady_clock;
    const std::vector<std::vector<std::string>> records = {
        {"abcdefghijklmnopqrstuv"},    // no repeat at all
        {"ctagaaacgcctatcgcacatatc"},  // four letters
        {"abaababaabaababaabab"},      // Fibonacci-like, many duplicates
        {"the quick fox", "the lazy dog"},
    };
    struct Walk {
        const char* name;
        bool tight;
        bool prune;
    };
    const Walk walks[] = {{"reference", false, false}, {"tight", true, false}, {"tight+pruned", true, true}};
    std::printf("%-46s %-13s %12s %9s %13s %9s\n", "record", "walk", "schemes", "seconds", "schemes/s",
                "ns/step");
    for (auto strings : records) {
        std::string label;
        for (const auto& s : strings) label += (label.empty() ? "" : " + ") + s;
        const motifloom::RNA record(strings);
        for (const Walk& walk : walks) {
            motifloom::RunContext ctx;
            ctx.seeds.runSeed = 1;
            ctx.tuning.tightWalk = walk.tight;
            ctx.tuning.pruneWalk = walk.prune;
            const auto start = Clock::now();
            std::uint64_t calls = 0;
            do {
                motifloom::filter(record, ctx);
                ++calls;
            } while (Clock::now() - start < std::chrono::milliseconds(500));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double steps = static_cast<double>(ctx.stats.schemes);
            std::printf("%-46.46s %-13s %12llu %9.3f %13.0f %9.1f\n", label.c_str(), walk.name,
                        static_cast<unsigned long long>(ctx.stats.schemes / calls), seconds, steps / seconds,
                        steps > 0 ? seconds * 1e9 / steps : 0.0);
        }
    }
    return 0;
}
