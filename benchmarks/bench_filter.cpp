// The filter on a few fixed records, seeded, each way side by side: the reference walk over cut
// schemes, and the saves found from pairs of equal substrings without a walk. Prints the time
// per call, its ratio to the reference walk's, and for the walk the schemes per call and
// nanoseconds per step.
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
    struct Way {
        const char* name;
        motifloom::FilterWay way;
    };
    const Way ways[] = {{"reference", motifloom::FilterWay::reference},
                        {"no walk", motifloom::FilterWay::direct}};
    std::printf("%-40s %-13s %12s %8s %12s %9s %9s\n", "record", "way", "schemes", "pairs", "us/call",
                "x faster", "ns/step");
    for (auto strings : records) {
        std::string label;
        for (const auto& s : strings) label += (label.empty() ? "" : " + ") + s;
        const motifloom::RNA record(strings);
        double reference = 0;
        for (const Way& way : ways) {
            motifloom::RunContext ctx;
            ctx.seeds.runSeed = 1;
            ctx.tuning.filterWay = way.way;
            const auto start = Clock::now();
            std::uint64_t calls = 0;
            do {
                motifloom::filter(record, ctx);
                ++calls;
            } while (Clock::now() - start < std::chrono::milliseconds(500));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double perCall = seconds / static_cast<double>(calls);
            if (reference == 0) reference = perCall;
            const double steps = static_cast<double>(ctx.stats.schemes);
            std::printf("%-40.40s %-13s %12llu %8llu %12.2f %9.1f %9.1f\n", label.c_str(), way.name,
                        static_cast<unsigned long long>(ctx.stats.schemes / calls),
                        static_cast<unsigned long long>(ctx.stats.pairs / calls), perCall * 1e6,
                        reference / perCall, steps > 0 ? seconds * 1e9 / steps : 0.0);
        }
    }
    return 0;
}
