// Compares what a run says it holds (stats.peakBytes) with what the heap really gives it and what
// the process keeps resident, to find where resident memory goes beyond the count.
//
//   bench_held SECONDS CAP_BYTES TARGET [TARGET...]
//
// Every operator new in this process is counted by the size malloc really hands out
// (malloc_usable_size), so "live" is the run's heap use, slack included, without malloc's own
// headers and free lists. Prints, at the end of the run: the peak of held, the peak of live, the
// largest amount by which live passed held, the peak resident size, malloc's view (mallinfo2)
// just before the structures are freed, and how long freeing them took.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "depthFirst.h"
#include "main.h"

namespace {

// Plain counters: the benchmark is single threaded.
std::size_t live = 0;
std::size_t livePeak = 0;
motifloom::RunContext* watched = nullptr;
long long overPeak = 0;  // the most live bytes above held, while a run is watched
std::size_t liveAtStart = 0;

void* counted(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    live += malloc_usable_size(p);
    if (live > livePeak) livePeak = live;
    if (watched != nullptr) {
        const long long over =
            static_cast<long long>(live - liveAtStart) - static_cast<long long>(watched->held());
        if (over > overPeak) overPeak = over;
    }
    return p;
}

void uncounted(void* p) {
    if (p == nullptr) return;
    live -= malloc_usable_size(p);
    std::free(p);
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

double rssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_held SECONDS CAP_BYTES TARGET [TARGET...]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::uint64_t cap = std::strtoull(argv[2], nullptr, 10);
    std::vector<std::string> targets(argv + 3, argv + argc);

    const double rssBefore = rssMiB();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto limit = std::chrono::duration<double>(seconds);
    Clock::time_point stopAt;
    double freeSeconds = 0;
    motifloom::SearchResult found;
    struct mallinfo2 atEnd {};
    motifloom::RunContext ctx;
    {
        ctx.seeds.runSeed = 1;
        ctx.memoryBudget = cap;
        ctx.stopRequested = [&] {
            if (Clock::now() - start < limit) return false;
            // Malloc's view with everything still allocated.
            atEnd = mallinfo2();
            stopAt = Clock::now();
            return true;
        };
        liveAtStart = live;
        watched = &ctx;
        const motifloom::RNA record(targets);
        found = motifloom::depthFirstSearch(record, motifloom::kCacheCapacity, motifloom::kCacheBatch,
                                            motifloom::kCacheShortLen, ctx);
        watched = nullptr;
    }
    if (stopAt != Clock::time_point{})
        freeSeconds = std::chrono::duration<double>(Clock::now() - stopAt).count();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const char* stopped = found.complete                                 ? "-"
                          : ctx.stopped == motifloom::StopReason::memory ? "memory"
                                                                         : "timeout";
    std::printf(
        "cap %.0f MiB  wall %.1f s  held %.1f  live %.1f  live-held %.1f  RSS %.1f (before %.1f)  "
        "malloc arena %.1f mmap %.1f in use %.1f free %.1f  freeing %.2f s  stopped %s\n",
        mib(static_cast<double>(cap)), wall, mib(static_cast<double>(ctx.stats.peakBytes)),
        mib(static_cast<double>(livePeak - liveAtStart)), mib(static_cast<double>(overPeak)), rssMiB(),
        rssBefore, mib(static_cast<double>(atEnd.arena)), mib(static_cast<double>(atEnd.hblkhd)),
        mib(static_cast<double>(atEnd.uordblks)), mib(static_cast<double>(atEnd.fordblks)), freeSeconds,
        stopped);
    return 0;
}
