#include "index_LOCAL.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace motifloom {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
// Between restarts from the best set the temperature falls to almost nothing, over 100 moves a
// byte: a short input cools in a few milliseconds. (Cycles of 10^5 to 2 * 10^6 moves, from 0.8 to
// 3 hot, ended within 1% of each other on random ACGT and genes of 500 and 2,000 in 10 s.)
constexpr std::uint64_t kMovesPerByte = 100, kShortestCycle = 20000, kLongestCycle = 400000;
constexpr double kHot = 1.2, kCold = 0.05;

// Fewest phrases of text[from, to) from bytes and the texts with an occurrence ending at each place
// (`ends`) shorter than `limit`; `via`, where given, takes each place's last piece (kNone: a byte).
std::uint64_t fewestPhrases(const std::vector<REPEATED_TEXT>& texts,
                            const std::vector<std::vector<std::uint32_t>>& ends, std::uint64_t from,
                            std::uint64_t to, std::uint64_t limit, std::vector<std::uint64_t>& dist,
                            std::vector<std::uint32_t>* via) {
    dist[from] = 0;
    for (std::uint64_t i = from + 1; i <= to; ++i) {
        dist[i] = dist[i - 1] + 1;
        if (via != nullptr) (*via)[i] = kNone;
        for (std::uint32_t g : ends[i]) {
            const std::uint64_t len = texts[g].len;
            if (len >= limit || len > i - from || dist[i - len] + 1 >= dist[i]) continue;
            dist[i] = dist[i - len] + 1;
            if (via != nullptr) (*via)[i] = g;
        }
    }
    return dist[to];
}

}  // namespace

PATHWAY_SEARCH::PATHWAY_SEARCH(const LAYOUT& layout, const std::vector<REPEATED_TEXT>& texts,
                               std::uint64_t seed)
    : layout_(layout),
      texts_(texts),
      startsAt_(layout.text.size() + 1),
      endsAt_(layout.text.size() + 1),
      slot_(texts_.size(), kNone),
      cycle_(std::clamp<std::uint64_t>(kMovesPerByte * layout.text.size(), kShortestCycle, kLongestCycle)),
      random_(seed),
      dist_(layout.text.size() + 1, 0) {
    const std::string_view text(layout_.text);
    byText_.reserve(texts_.size());
    for (std::uint32_t g = 0; g < texts_.size(); ++g) {
        byText_.emplace(text.substr(texts_[g].pos.front(), texts_[g].len), g);
        for (std::uint64_t p : texts_[g].pos) startsAt_[p].push_back(g);
    }
    cost_ = cost();
}

std::uint64_t PATHWAY_SEARCH::cost() const {
    std::uint64_t total = 0;
    for (std::size_t t = 0; t + 1 < layout_.offset.size(); ++t)
        total += fewestPhrases(texts_, endsAt_, layout_.offset[t], layout_.offset[t + 1], UINT64_MAX, dist_,
                               nullptr) -
                 1;
    for (std::uint32_t g : chosen_) {
        const std::uint64_t p = texts_[g].pos.front();
        total += fewestPhrases(texts_, endsAt_, p, p + texts_[g].len, texts_[g].len, dist_, nullptr) - 1;
    }
    return total;
}

void PATHWAY_SEARCH::add(std::uint32_t g) {
    slot_[g] = static_cast<std::uint32_t>(chosen_.size());
    chosen_.push_back(g);
    for (std::uint64_t p : texts_[g].pos) endsAt_[p + texts_[g].len].push_back(g);
}

void PATHWAY_SEARCH::drop(std::uint32_t g) {
    const std::uint32_t at = slot_[g];
    chosen_[at] = chosen_.back();
    slot_[chosen_[at]] = at;
    chosen_.pop_back();
    slot_[g] = kNone;
    for (std::uint64_t p : texts_[g].pos) {
        std::vector<std::uint32_t>& ends = endsAt_[p + texts_[g].len];
        *std::find(ends.begin(), ends.end(), g) = ends.back();
        ends.pop_back();
    }
}

void PATHWAY_SEARCH::startFrom(const PARSE& parse) {
    while (!chosen_.empty()) drop(chosen_.back());
    const std::string_view text(layout_.text);
    for (const PHRASE& ph : parse) {
        if (ph.source == kNoSource) continue;
        const auto it = byText_.find(text.substr(ph.start, ph.end - ph.start));
        if (it != byText_.end() && slot_[it->second] == kNone) add(it->second);
    }
    cost_ = cost();
    if (cost_ < bestCost_) {
        bestCost_ = cost_;
        best_ = chosen_;
    }
}

// A text from a random place, so that texts covering much of the targets come up often.
std::uint32_t PATHWAY_SEARCH::randomCandidate() {
    for (int tries = 0; tries < 16; ++tries) {
        const std::vector<std::uint32_t>& here = startsAt_[random_() % layout_.text.size()];
        if (!here.empty()) return here[random_() % here.size()];
    }
    return kNone;
}

bool PATHWAY_SEARCH::tryMove() {
    const std::uint64_t kind = random_() % 10;
    std::uint32_t in = kNone, out = kNone;
    if (chosen_.empty() || kind < 4) {
        in = randomCandidate();
    } else if (kind < 7) {
        out = chosen_[random_() % chosen_.size()];
    } else {
        // A neighbour: a text at or next to one of the chosen one's places, of about its length.
        out = chosen_[random_() % chosen_.size()];
        const REPEATED_TEXT& was = texts_[out];
        const std::uint64_t at = was.pos[random_() % was.pos.size()] + random_() % 3;
        const std::vector<std::uint32_t>& here = startsAt_[at == 0 ? 0 : at - 1];
        if (!here.empty()) {
            in = here[random_() % here.size()];
            if (texts_[in].len + 2 < was.len || texts_[in].len > was.len + 2) in = kNone;
        }
        if (in == kNone) return false;
    }
    if (in != kNone && slot_[in] != kNone) return false;
    if (in == kNone && out == kNone) return false;
    if (out != kNone) drop(out);
    if (in != kNone) add(in);
    const std::uint64_t now = cost();
    const double temperature =
        kCold + (kHot - kCold) * (1.0 - static_cast<double>(moves_ % cycle_) / static_cast<double>(cycle_));
    const bool keep = now <= cost_ || std::generate_canonical<double, 53>(random_) <
                                          std::exp(-static_cast<double>(now - cost_) / temperature);
    if (!keep) {
        if (in != kNone) drop(in);
        if (out != kNone) add(out);
        return false;
    }
    cost_ = now;
    if (cost_ >= bestCost_) return false;
    bestCost_ = cost_;
    best_ = chosen_;
    return true;
}

bool PATHWAY_SEARCH::cooled() const { return moves_ >= cycle_; }

bool PATHWAY_SEARCH::improve(std::uint64_t moves) {
    bool better = false;
    for (std::uint64_t k = 0; k < moves; ++k, ++moves_) {
        if (moves_ % cycle_ == 0 && moves_ > 0 && cost_ > bestCost_) {
            // Back to the best, hot again.
            while (!chosen_.empty()) drop(chosen_.back());
            for (std::uint32_t g : best_) add(g);
            cost_ = bestCost_;
        }
        better = tryMove() || better;
    }
    return better;
}

PARSE PATHWAY_SEARCH::bestParse() const {
    // The best set's occurrences, apart from the current set's.
    std::vector<std::vector<std::uint32_t>> ends(layout_.text.size() + 1);
    for (std::uint32_t g : best_) {
        for (std::uint64_t p : texts_[g].pos) ends[p + texts_[g].len].push_back(g);
    }
    std::vector<std::uint64_t> dist(layout_.text.size() + 1, 0);
    std::vector<std::uint32_t> via(layout_.text.size() + 1, kNone);
    // The pieces of the fewest phrases of text[from, to), each a byte (kNone) or a chosen text.
    auto pieces = [&](std::uint64_t from, std::uint64_t to, std::uint64_t limit) {
        fewestPhrases(texts_, ends, from, to, limit, dist, &via);
        std::vector<std::uint32_t> out;
        for (std::uint64_t i = to; i > from; i -= via[i] == kNone ? 1 : texts_[via[i]].len)
            out.push_back(via[i]);
        std::reverse(out.begin(), out.end());
        return out;
    };
    PARSE parse;
    std::vector<std::uint64_t> builtAt(texts_.size(), kNoSource);
    // Writes the phrases of text[from, to) at `at`, where the same text lies; a text met the first
    // time is built there, from its own pieces, and reused after.
    std::function<void(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t)> write =
        [&](std::uint64_t from, std::uint64_t to, std::uint64_t limit, std::uint64_t at) {
            for (const std::uint32_t g : pieces(from, to, limit)) {
                if (g == kNone) {
                    parse.push_back({at, at + 1, kNoSource});
                    ++at;
                    continue;
                }
                const std::uint64_t len = texts_[g].len;
                if (builtAt[g] != kNoSource) {
                    parse.push_back({at, at + len, builtAt[g]});
                } else {
                    builtAt[g] = at;
                    write(texts_[g].pos.front(), texts_[g].pos.front() + len, len, at);
                }
                at += len;
            }
        };
    for (std::size_t t = 0; t + 1 < layout_.offset.size(); ++t)
        write(layout_.offset[t], layout_.offset[t + 1], UINT64_MAX, layout_.offset[t]);
    return parse;
}

}  // namespace motifloom
