#include "index_SUFFIX.h"

#include <divsufsort.h>

#include <algorithm>
#include <stdexcept>

namespace motifloom {

SUFFIX suffixOf(const LAYOUT& layout, RunContext& ctx) {
    const std::string& text = layout.text;
    const std::uint64_t n = text.size();
    if (n > kSuffixMaxText) throw std::length_error("suffixOf: text too long");
    SUFFIX s;
    ctx.tick(n / 64 + 1);
    s.sa.resize(n);
    // Sorted in place: a signed and an unsigned integer of one size may alias, and a second array
    // of n would be the largest thing the sort holds.
    static_assert(sizeof(saidx_t) == sizeof(std::uint32_t));
    if (n > 0 && divsufsort(reinterpret_cast<const sauchar_t*>(text.data()),
                            reinterpret_cast<saidx_t*>(s.sa.data()), static_cast<saidx_t>(n)) != 0)
        throw std::bad_alloc();
    ctx.tick(n / 64 + 1);
    s.rank.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) s.rank[s.sa[i]] = static_cast<std::uint32_t>(i);
    // The common prefixes in text order: each is at least the last one less one.
    s.lcp.assign(n, 0);
    std::uint64_t h = 0;
    for (std::uint64_t p = 0; p < n; ++p) {
        if ((p & 0xffff) == 0) ctx.tick(0x1000);
        const std::uint64_t r = s.rank[p];
        if (r == 0) {
            h = 0;
            continue;
        }
        const std::uint64_t q = s.sa[r - 1];
        while (p + h < n && q + h < n && text[p + h] == text[q + h]) ++h;
        s.lcp[r] = static_cast<std::uint32_t>(h);
        if (h > 0) --h;
    }
    return s;
}

std::uint64_t targetEnd(const LAYOUT& layout, std::uint64_t pos) {
    return *std::upper_bound(layout.offset.begin(), layout.offset.end(), pos);
}

namespace {

// The interval of the suffix array whose suffixes start with text[pos, pos + len).
std::pair<std::uint64_t, std::uint64_t> intervalOf(const SUFFIX& suffix, std::uint64_t pos,
                                                   std::uint64_t len) {
    std::uint64_t lo = suffix.rank[pos], hi = lo;
    while (lo > 0 && suffix.lcp[lo] >= len) --lo;
    while (hi + 1 < suffix.sa.size() && suffix.lcp[hi + 1] >= len) ++hi;
    return {lo, hi};
}

}  // namespace

std::vector<std::uint32_t> occurrencesOf(const SUFFIX& suffix, const LAYOUT& layout, std::uint64_t pos,
                                         std::uint64_t len, std::uint64_t most) {
    const auto [lo, hi] = intervalOf(suffix, pos, len);
    if (hi - lo + 1 > most) return {};
    std::vector<std::uint32_t> out;
    out.reserve(hi - lo + 1);
    const bool oneTarget = layout.offset.size() == 2;
    for (std::uint64_t i = lo; i <= hi; ++i) {
        const std::uint32_t p = suffix.sa[i];
        if (oneTarget || p + len <= targetEnd(layout, p)) out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::uint64_t longestRepeatAt(const SUFFIX& suffix, const LAYOUT& layout, std::uint64_t pos) {
    const std::uint64_t r = suffix.rank[pos];
    std::uint64_t len = suffix.lcp[r];
    if (r + 1 < suffix.sa.size()) len = std::max<std::uint64_t>(len, suffix.lcp[r + 1]);
    return std::min(len, targetEnd(layout, pos) - pos);
}

}  // namespace motifloom
