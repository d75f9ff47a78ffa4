#include "oracle.h"

#include <algorithm>
#include <set>

namespace motifloom::testing {

namespace {

// Every piece that is needed must be split once; splitting the longest open piece first and
// trying each of its splits covers every closed set of pieces.
void solve(std::set<std::string>& have, std::set<std::string>& open, std::uint64_t& best) {
    if (have.size() >= best) return;
    if (open.empty()) {
        best = have.size();
        return;
    }
    const auto longest = std::max_element(open.begin(), open.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    const std::string piece = *longest;
    open.erase(longest);
    // Balanced splits first: they tend to find a small set early and prune the rest.
    std::vector<std::size_t> cuts;
    for (std::size_t c = 1; c < piece.size(); ++c) cuts.push_back(c);
    std::stable_sort(cuts.begin(), cuts.end(), [&](std::size_t a, std::size_t b) {
        const auto offCentre = [&](std::size_t c) {
            return c * 2 > piece.size() ? c * 2 - piece.size() : piece.size() - c * 2;
        };
        return offCentre(a) < offCentre(b);
    });
    for (std::size_t cut : cuts) {
        std::vector<std::string> added;
        for (std::string part : {piece.substr(0, cut), piece.substr(cut)}) {
            if (part.size() >= 2 && have.insert(part).second) {
                open.insert(part);
                added.push_back(std::move(part));
            }
        }
        solve(have, open, best);
        for (const std::string& part : added) {
            have.erase(part);
            open.erase(part);
        }
    }
    open.insert(piece);
}

}  // namespace

std::uint64_t exactAssemblyIndex(const std::vector<std::string>& targets) {
    std::set<std::string> have;
    for (const std::string& t : targets) {
        if (t.size() >= 2) have.insert(t);
    }
    std::set<std::string> open = have;
    std::uint64_t best = 0;
    for (const std::string& t : have) best += t.size() - 1;
    best += 1;
    solve(have, open, best);
    return best;
}

}  // namespace motifloom::testing
