/*
 * Finds every byte text of two or more bytes that repeats without overlap inside one target, level
 * by level. The first level groups the positions of every two-byte pair; each later level splits a
 * group's positions by the byte that follows, giving the groups one byte longer. A level goes to
 * `done` once its extensions are made, and `held` counts every occurrence kept, so passing
 * `budget` ends the search early.
 */
#include "index_TEXTS.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

namespace motifloom {

// Splits groups of equal texts by their next byte, so a text's occurrences come from its prefix's.
// A group whose first and last occurrences overlap has no reuse, nor has any longer text of it.
bool repeatedTexts(const LAYOUT& layout, std::uint64_t budget, RunContext& ctx,
                   std::vector<REPEATED_TEXT>& done) {
    const std::string& text = layout.text;
    // endOf[i] is the end of the target holding i: with offsets {0, 5, 9}, endOf[3] is 5 and
    // endOf[6] is 9.
    std::vector<std::uint64_t> endOf(text.size());
    for (std::size_t t = 0; t + 1 < layout.offset.size(); ++t)
        std::fill(endOf.begin() + layout.offset[t], endOf.begin() + layout.offset[t + 1],
                  layout.offset[t + 1]);
    auto byte = [&](std::uint64_t i) { return static_cast<unsigned char>(text[i]); };

    std::uint64_t held = 0;
    std::vector<REPEATED_TEXT> level;
    {
        std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> pairs;
        for (std::uint64_t i = 0; i + 2 <= text.size(); ++i) {
            ctx.tick();
            if (i + 2 <= endOf[i]) pairs[(byte(i) << 8) | byte(i + 1)].push_back(i);
        }
        for (auto& [key, pos] : pairs) {
            // Positions were pushed in order, so front and back are the first and last: for "aaa"
            // the pair "aa" sits at 0 and 1, and 0 + 2 > 1 drops it.
            if (pos.front() + 2 > pos.back()) continue;
            held += pos.size();
            level.push_back({2, std::move(pos), {}, {}, {}});
        }
    }
    // Reused for every group: each bucket is cleared after use and fills in ascending order, as
    // g.pos is ascending.
    std::array<std::vector<std::uint64_t>, 256> split;
    while (!level.empty()) {
        std::vector<REPEATED_TEXT> longer;
        for (const REPEATED_TEXT& g : level) {
            for (std::uint64_t p : g.pos) {
                ctx.tick();
                if (p + g.len < endOf[p]) split[byte(p + g.len)].push_back(p);
            }
            for (auto& pos : split) {
                if (pos.size() >= 2 && pos.front() + g.len + 1 <= pos.back()) {
                    held += pos.size();
                    // Copied, not moved, because the bucket is cleared and refilled for the next
                    // group.
                    longer.push_back({g.len + 1, pos, {}, {}, {}});
                }
                pos.clear();
            }
            // On false, `done` keeps the levels finished before this one.
            if (held > budget) return false;
        }
        // A group is kept even when it has longer extensions.
        for (REPEATED_TEXT& g : level) done.push_back(std::move(g));
        level.swap(longer);
    }
    std::sort(done.begin(), done.end(), [](const REPEATED_TEXT& a, const REPEATED_TEXT& b) {
        return a.pos.front() != b.pos.front() ? a.pos.front() < b.pos.front() : a.len < b.len;
    });
    return true;
}

}  // namespace motifloom
