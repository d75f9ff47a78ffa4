#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index_GRAPH.h"

namespace motifloom {
namespace {

constexpr std::uint32_t kByte = GRAPH::kByte;

// Every start of `t` in `s`, overlapping ones too.
std::vector<std::uint32_t> startsOf(const std::string& s, const std::string& t) {
    std::vector<std::uint32_t> at;
    for (std::size_t p = s.find(t); p != std::string::npos; p = s.find(t, p + 1))
        at.push_back(static_cast<std::uint32_t>(p));
    return at;
}

// The fewest phrases of s[from, to) read from the texts themselves, not from any edges.
std::uint32_t fewestByContent(const std::string& s, const std::vector<std::string>& texts, bool live[],
                              std::uint32_t from, std::uint32_t to, std::uint32_t limit) {
    std::vector<std::uint32_t> dist(to - from + 1, 0);
    for (std::uint32_t k = 1; k <= to - from; ++k) {
        dist[k] = dist[k - 1] + 1;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const auto len = static_cast<std::uint32_t>(texts[t].size());
            if (live[t] && len < limit && len <= k && s.compare(from + k - len, len, texts[t]) == 0)
                dist[k] = std::min(dist[k], dist[k - len] + 1);
        }
    }
    return dist[to - from];
}

// Each phrase of the path is a byte or a live text shorter than the limit whose content lies
// there, and together they cover the span.
bool coversWithLiveTexts(const GRAPH& g, const std::string& s, const std::vector<std::string>& texts,
                         bool live[], std::uint32_t from, std::uint32_t to, std::uint32_t limit) {
    std::uint32_t at = from;
    for (std::uint32_t p : g.path()) {
        if (p != kByte &&
            (!live[p] || texts[p].size() >= limit || s.compare(at, texts[p].size(), texts[p]) != 0))
            return false;
        at += g.lengthOf(p);
    }
    return at == to;
}

// For any set of texts over any string, as texts come and go: the fewest phrases of every span
// equal those read from the content, and the path the parse gives is one of them.
TEST(Graph, FewestPhrasesMatchTheContentAsTextsComeAndGo) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 gen(seed);
        std::string s(1 + gen() % 40, 'a');
        for (char& c : s) c = static_cast<char>('a' + gen() % (1 + seed % 3));
        std::vector<std::string> texts;
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t pos = gen() % s.size();
            const std::uint32_t len = 2 + gen() % 5;
            if (pos + len <= s.size()) texts.push_back(s.substr(pos, len));
        }
        GRAPH g(s.size());
        bool live[8] = {};
        auto check = [&] {
            for (int k = 0; k < 20; ++k) {
                std::uint32_t from = gen() % (s.size() + 1), to = gen() % (s.size() + 1);
                if (from > to) std::swap(from, to);
                const std::uint32_t limit = gen() % 2 == 0 ? UINT32_MAX : 2 + gen() % 5;
                const std::uint32_t got = g.fewest(from, to, limit);
                ASSERT_EQ(got, fewestByContent(s, texts, live, from, to, limit)) << s << " seed " << seed;
                ASSERT_EQ(g.path().size(), got);
                ASSERT_TRUE(coversWithLiveTexts(g, s, texts, live, from, to, limit)) << s << " seed " << seed;
            }
        };
        // A text may hold twice in `texts`, and its copies share their places: each its own id.
        for (std::uint32_t t = 0; t < texts.size(); ++t) {
            g.put(t, static_cast<std::uint32_t>(texts[t].size()), startsOf(s, texts[t]));
            live[t] = true;
            check();
        }
        for (int round = 0; round < 20; ++round) {
            if (texts.empty()) break;
            const std::uint32_t t = gen() % texts.size();
            if (live[t]) {
                g.take(t, startsOf(s, texts[t]));
            } else {
                g.put(t, static_cast<std::uint32_t>(texts[t].size()), startsOf(s, texts[t]));
            }
            live[t] = !live[t];
            check();
        }
    }
}

// Of parses equally short, the one whose last phrase is longest, at every place: "abc" with "bc"
// is a byte and "bc", not "ab" and a byte; a text of the limit's length or longer is passed over.
TEST(Graph, EqualParsesKeepTheLongerLastPhraseAndTheLimitIsStrict) {
    const std::string s = "abcabc";
    GRAPH g(s.size());
    g.put(0, 2, startsOf(s, "ab"));
    g.put(1, 2, startsOf(s, "bc"));
    g.put(2, 3, startsOf(s, "abc"));
    EXPECT_EQ(g.fewest(0, 3, 3), 2u);
    EXPECT_EQ(g.path(), (std::vector<std::uint32_t>{kByte, 1}));
    EXPECT_EQ(g.fewest(0, 6, UINT32_MAX), 2u);
    EXPECT_EQ(g.path(), (std::vector<std::uint32_t>{2, 2}));
    EXPECT_EQ(g.fewest(0, 6, 2), 6u);
    EXPECT_EQ(g.path(), std::vector<std::uint32_t>(6, kByte));
    EXPECT_EQ(g.fewest(2, 2, UINT32_MAX), 0u);
    EXPECT_TRUE(g.path().empty());
}

// Taking a text out of a list of several that end at one place keeps the others in their order,
// and its edges serve the next text before the table grows.
TEST(Graph, TakeUnlinksOneTextAndItsEdgesAreUsedAgain) {
    const std::string s = "aaaa";
    GRAPH g(s.size());
    g.put(0, 2, startsOf(s, "aa"));
    g.put(1, 3, startsOf(s, "aaa"));
    g.put(2, 4, startsOf(s, "aaaa"));
    EXPECT_EQ(g.endingAt(4), (std::vector<std::uint32_t>{2, 1, 0}));
    const std::uint64_t held = g.bytes();
    g.take(1, startsOf(s, "aaa"));
    EXPECT_EQ(g.endingAt(4), (std::vector<std::uint32_t>{2, 0}));
    EXPECT_EQ(g.endingAt(3), (std::vector<std::uint32_t>{0}));
    g.put(3, 3, startsOf(s, "aaa"));
    EXPECT_EQ(g.bytes(), held);
    EXPECT_EQ(g.endingAt(3), (std::vector<std::uint32_t>{3, 0}));
    g.clear();
    for (std::uint32_t pos = 0; pos <= s.size(); ++pos) EXPECT_TRUE(g.endingAt(pos).empty());
    EXPECT_EQ(g.fewest(0, 4, UINT32_MAX), 4u);
}

}  // namespace
}  // namespace motifloom
