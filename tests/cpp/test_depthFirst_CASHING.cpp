/*
 * Checks CASHING, a result cache keyed by a state's text that keeps a separate entry for each
 * segmentation of that text. find returns the stored unit list and sets missed. add stores a list,
 * and once the count of distinct texts reaches capacity it evicts by rules that depend on the
 * wasFull and shortGone flags, the batch size and the short-text length. shrinkTo evicts down to a
 * byte total. The last test replays the eviction rules in a plain model, reading the table's
 * iteration order before each add.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "depthFirst_CASHING.h"

namespace motifloom {
namespace {

// The cache reads only a state's text and segment starts.
RNA state(const std::string& seq, std::vector<std::uint64_t> starts = {0}) {
    RNA rna;
    rna.seq = seq;
    rna.starts = std::move(starts);
    return rna;
}

// Tags a stored result with the given text, so a later find shows which add it came from.
std::vector<FILTERED_UNIT> listNamed(const std::string& text) { return {FILTERED_UNIT{text, {1}, 0, 1}}; }

std::set<std::string> keys(const CASHING& cache) {
    std::set<std::string> out;
    for (const auto& entry : cache.table) out.insert(entry.first);
    return out;
}

TEST(CashingFind, MissesUntilTheSameStateIsAdded) {
    CASHING cache(10, 2, 3);
    const RNA a = state("abab", {0, 2});
    EXPECT_TRUE(cache.find(a).empty());
    // An empty list is also a valid stored result, so only missed tells a miss from a hit.
    EXPECT_TRUE(cache.missed);

    cache.add(a, {});  // "no duplicates" is a result worth keeping
    EXPECT_TRUE(cache.find(a).empty());
    EXPECT_FALSE(cache.missed);

    // Same text, other segmentation: a different state.
    const RNA b = state("abab", {0});
    EXPECT_TRUE(cache.find(b).empty());
    EXPECT_TRUE(cache.missed);
    cache.add(b, listNamed("ab"));
    EXPECT_EQ(cache.find(b).at(0).dupStr, "ab");
    EXPECT_FALSE(cache.missed);
    EXPECT_TRUE(cache.find(a).empty());
    EXPECT_EQ(cache.table.size(), 1U);  // one text, two segmentations
}

TEST(CashingFind, ASecondSegmentationDoesNotCountAgainstCapacity) {
    // Capacity 1 counts distinct texts, so the second segmentation of abcd neither evicts nor sets
    // wasFull.
    CASHING cache(1, 1, 0);
    cache.add(state("abcd", {0}), listNamed("x"));
    cache.add(state("abcd", {0, 2}), listNamed("y"));
    EXPECT_FALSE(cache.wasFull);
    EXPECT_EQ(cache.find(state("abcd", {0})).at(0).dupStr, "x");
    EXPECT_EQ(cache.find(state("abcd", {0, 2})).at(0).dupStr, "y");
}

TEST(CashingEviction, ShortTextsGoFirstThenAnyText) {
    CASHING cache(2, 1, 3);
    cache.add(state("aaaa"), listNamed("4"));
    cache.add(state("bb"), listNamed("2"));
    // First overflow at capacity 2 with short length 3: the first short text in table order, bb,
    // is evicted.
    cache.add(state("ccccc"), listNamed("5"));
    EXPECT_EQ(keys(cache), (std::set<std::string>{"aaaa", "ccccc"}));
    EXPECT_TRUE(cache.wasFull);

    cache.add(state("ddd"), listNamed("3"));  // short and full: refused
    EXPECT_EQ(keys(cache), (std::set<std::string>{"aaaa", "ccccc"}));
    EXPECT_FALSE(cache.shortGone);

    cache.add(state("eeeeee"), listNamed("6"));  // no short text left
    // With wasFull set and no text of length 3 or less left in the table, the pass sets shortGone
    // and evicts the first entry instead.
    EXPECT_TRUE(cache.shortGone);
    EXPECT_EQ(cache.table.size(), 2U);
    EXPECT_EQ(keys(cache).count("eeeeee"), 1U);
}

// Shrinking to a byte limit takes short texts first, and the bytes count back to nothing.
TEST(CashingEviction, ShrinkingToBytesTakesShortTextsFirst) {
    CASHING cache(100, 1, 3);
    cache.add(state(std::string(40, 'a')), listNamed("long"));
    cache.add(state("bb"), listNamed("2"));
    cache.add(state("cc"), listNamed("2"));
    const std::uint64_t all = cache.bytes;
    ASSERT_GT(all, 0U);
    // One byte under the total: evicting one of the two-letter texts suffices, and the 40-letter
    // text stays.
    cache.shrinkTo(all - 1);
    EXPECT_EQ(keys(cache).count(std::string(40, 'a')), 1U);
    EXPECT_EQ(cache.table.size(), 2U);
    cache.shrinkTo(0);
    EXPECT_TRUE(cache.table.empty());
    EXPECT_EQ(cache.bytes, 0U);
}

TEST(CashingEviction, ShortTextsAreStoredWheneverThereIsRoom) {
    CASHING cache(3, 2, 3);
    for (const char* t : {"aaaa", "bbbb", "cccc", "dddd"}) cache.add(state(t), {});
    ASSERT_TRUE(cache.wasFull);
    cache.add(state("eeee"), {});  // no short text to evict: from now on any text goes
    ASSERT_TRUE(cache.shortGone);
    cache.add(state("ffff"), {});  // a pass of two leaves room for one more
    ASSERT_EQ(cache.table.size(), 2U);
    // Two entries against capacity 3 leave room, so the short text is stored without entering any
    // eviction rule.
    cache.add(state("ff"), {});
    EXPECT_EQ(keys(cache).count("ff"), 1U);
}

// A plain model of the rules, fed with the table's own iteration order before each add.
TEST(CashingProperties, MatchesAModelAndNeverExceedsCapacity) {
    std::mt19937 gen(99);
    for (int round = 0; round < 200; ++round) {
        // Capacity runs 1 to 4, batch 0 to 2 and short length 0 to 3; texts are one letter
        // repeated 1 to 6 times, so keys repeat often.
        const std::uint64_t capacity = 1 + gen() % 4, batch = gen() % 3, shortLen = gen() % 4;
        CASHING cache(capacity, batch, shortLen);
        bool wasFull = false, shortGone = false;
        std::map<std::pair<std::string, std::vector<std::uint64_t>>, std::string> stored;
        for (int step = 0; step < 60; ++step) {
            const std::string text(1 + gen() % 6, "abc"[gen() % 3]);
            const RNA rna =
                state(text, gen() % 2 ? std::vector<std::uint64_t>{0} : std::vector<std::uint64_t>{0, 1});
            const auto key = std::make_pair(rna.seq, rna.starts);
            if (gen() % 2) {
                const auto got = cache.find(rna);
                const auto it = stored.find(key);
                // missed must be set exactly when the model holds nothing for this text and
                // segmentation.
                ASSERT_EQ(cache.missed, it == stored.end());
                if (it != stored.end()) {
                    ASSERT_EQ(got.at(0).dupStr, it->second);
                }
                continue;
            }
            if (stored.count(key)) continue;  // the search only adds after a miss
            std::vector<std::string> order;
            for (const auto& entry : cache.table) order.push_back(entry.first);
            std::set<std::string> expected(order.begin(), order.end());
            const bool isShort = text.size() <= shortLen;
            bool stores = true;
            // Eviction happens only for a text not yet in the table while the table is at
            // capacity.
            if (!expected.count(text) && expected.size() >= capacity) {
                // A batch of 0 still evicts one entry per pass.
                const std::uint64_t quota = std::max<std::uint64_t>(batch, 1);
                std::vector<std::string> gone;
                // The first overflow evicts one entry: the first short text in order, else the
                // first entry.
                if (!wasFull) {
                    wasFull = true;
                    auto victim = std::find_if(order.begin(), order.end(),
                                               [&](const std::string& k) { return k.size() <= shortLen; });
                    gone.push_back(victim != order.end() ? *victim : order.front());
                } else if (isShort) {
                    stores = false;
                } else if (shortGone) {
                    gone.assign(order.begin(), order.begin() + std::min<std::size_t>(quota, order.size()));
                } else {
                    // Take up to quota short texts in table order; finding fewer marks short texts
                    // as used up, and finding none falls back to the first entry.
                    for (const auto& k : order) {
                        if (k.size() <= shortLen && gone.size() < quota) gone.push_back(k);
                    }
                    if (gone.size() < quota) {
                        shortGone = true;
                        if (gone.empty()) gone.push_back(order.front());
                    }
                }
                // Evicting a text drops every segmentation stored under it.
                for (const auto& k : gone) {
                    expected.erase(k);
                    for (auto it = stored.begin(); it != stored.end();)
                        it = it->first.first == k ? stored.erase(it) : ++it;
                }
            }
            const std::string name = std::to_string(step);
            // add runs even when refused, so the check that follows proves a refused text left the
            // table unchanged.
            cache.add(rna, listNamed(name));
            if (stores) {
                expected.insert(text);
                stored[key] = name;
            }
            ASSERT_EQ(keys(cache), expected) << "round " << round << " step " << step;
            ASSERT_LE(cache.table.size(), capacity);
            ASSERT_EQ(cache.wasFull, wasFull);
            ASSERT_EQ(cache.shortGone, shortGone);
        }
    }
}

}  // namespace
}  // namespace motifloom
