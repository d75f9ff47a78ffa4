/*
 * Enumerates, depth first, the sets of cuts of one record drawn from a shuffled candidate list,
 * and after each cut looks for a piece whose text appears as a whole segment elsewhere. The
 * current scheme is a stack of candidate indices (cutIdx) and positions (cutPos), and startOf and
 * endOf are edited by cutAt and undone by restoreAt in reverse order. A caller starts with
 * initSche, calls findDup after each step, then picks nextSche_skip on a match or nextSche_further
 * otherwise, until CutKind::none. Matches pass through saveScheUniq into the three parallel saved
 * lists.
 */
#include "filter_SCHEME.h"

#include <algorithm>

namespace motifloom {

bool find_x_in_V(std::uint64_t x, const std::vector<std::uint64_t>& v) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Draws the seed from `seeds` and the record, then delegates.
SCHEME::SCHEME(const RNA& record, const SeedSource& seeds) : SCHEME(record, drawSeed(seeds, record)) {}

SCHEME::SCHEME(const RNA& record, std::uint32_t seed)
    : seq(record.seq),
      startOf(record.startOf),
      endOf(record.endOf),
      candCuts(shuffledCandidates(record, seed)),
      lastCand(candCuts.empty() ? 0 : candCuts.size() - 1) {}

CutKind SCHEME::cutSeq(std::uint64_t p) {
    const std::uint64_t s = startOf[p];
    const std::uint64_t e = endOf[p];
    spend(e - s + 1);
    const CutKind kind = cutAt(startOf, endOf, p);
    // Only the pieces the kind names are copied: piece2 is written only for twoPieces and holds an
    // older text otherwise, and findDup reads it only in that case.
    switch (kind) {
        case CutKind::leftByte:
            piece1 = seq.substr(p + 1, e - p);
            break;
        case CutKind::rightByte:
            piece1 = seq.substr(s, p - s + 1);
            break;
        case CutKind::twoPieces:
            piece1 = seq.substr(s, p - s + 1);
            piece2 = seq.substr(p + 1, e - p);
            break;
        case CutKind::none:
            break;
    }
    return kind;
}

void SCHEME::restore(std::uint64_t p) { restoreAt(startOf, endOf, p); }

std::uint64_t SCHEME::nextValid(std::uint64_t i) const {
    // Index 0 doubles as "no candidate", since only initSche ever cuts it. A candidate counts only
    // while its current segment still has three or more bytes, that is, end minus start is at
    // least 2.
    if (i >= lastCand) return 0;
    for (std::uint64_t j = i + 1; j <= lastCand; ++j) {
        const std::uint64_t c = candCuts[j];
        if (endOf[c] - startOf[c] >= 2) {
            spend(j - i);
            return j;
        }
    }
    spend(lastCand - i);
    return 0;
}

CutKind SCHEME::pushCut(std::uint64_t j) {
    cutIdx.push_back(j);
    cutPos.push_back(candCuts[j]);
    return cutSeq(candCuts[j]);
}

CutKind SCHEME::initSche() { return pushCut(0); }

CutKind SCHEME::nextSche_further() {
    const std::uint64_t j = nextValid(cutIdx.back());
    if (j != 0) return pushCut(j);
    return backtrack();
}

// After a match, no deeper cuts of this scheme are explored: the walk drops the last cut and moves
// sideways.
CutKind SCHEME::nextSche_skip() { return backtrack(); }

CutKind SCHEME::backtrack() {
    // Restores each popped cut before searching, so the segment arrays match the shorter scheme.
    // Indices are tried in rising order, so each set is reached once. For example, with stack 2,5
    // it pops 5 and looks past 5 with only 2 cut; failing that, it pops 2 and looks past 2 with
    // nothing cut.
    while (!cutIdx.empty()) {
        const std::uint64_t i = cutIdx.back();
        const std::uint64_t p = cutPos.back();
        cutIdx.pop_back();
        cutPos.pop_back();
        restore(p);
        const std::uint64_t j = nextValid(i);
        if (j != 0) return pushCut(j);
    }
    return CutKind::none;
}

bool SCHEME::findDup(CutKind kind) {
    // The span passed on is the piece's own segment, which the search skips. With twoPieces, equal
    // halves are a match at once and are saved with the left half's span.
    const std::uint64_t p = cutPos.back();
    switch (kind) {
        case CutKind::leftByte:
            return findDup_partial(piece1, p + 1, endOf[p + 1]);
        case CutKind::rightByte:
            return findDup_partial(piece1, startOf[p], p);
        default:
            if (piece1 == piece2) {
                saveScheUniq(startOf[p], p);
                return true;
            }
            if (findDup_partial(piece1, startOf[p], p)) return true;
            return findDup_partial(piece2, p + 1, endOf[p + 1]);
    }
}

bool SCHEME::findDup_partial(const std::string& piece, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t len = piece.size();
    // A segment matches only with exactly the piece's length and bytes.
    auto matches = [&](std::uint64_t q) {
        return endOf[q] - q + 1 == len && seq.compare(q, len, piece) == 0;
    };
    std::uint64_t q = 0;
    // Charged as a flat estimate, whatever the loops below visit.
    spend(seq.size() / 8 + 1);
    // Steps from segment start to segment start over everything before a, then after b. With
    // segments starting at 0, 3 and 5, and a=3, b=4, it visits q=0 and q=5.
    for (; q < a; q = endOf[q] + 1) {
        if (matches(q)) {
            saveScheUniq(a, b);
            return true;
        }
    }
    for (q = b + 1; q < seq.size(); q = endOf[q] + 1) {
        if (matches(q)) {
            saveScheUniq(a, b);
            return true;
        }
    }
    return false;
}

void SCHEME::saveScheUniq(std::uint64_t a, std::uint64_t b) {
    // Estimated size of one saved scheme: its vector object, its start and end, and its cut
    // storage.
    auto bytesOf = [](const std::vector<std::uint64_t>& cuts) {
        return sizeof(cuts) + 2 * sizeof(std::uint64_t) + heapBytes(cuts);
    };
    std::size_t kept = 0;
    // Drops each earlier scheme whose cuts strictly contain the current ones, compacting in place
    // so the three lists stay aligned and in order. A scheme with as many cuts or fewer is kept.
    for (std::size_t k = 0; k < savedCuts.size(); ++k) {
        const auto& cuts = savedCuts[k];
        spend(cuts.size() > cutPos.size() ? cuts.size() * cutPos.size() / 4 + 1 : 1);
        const bool superset =
            cuts.size() > cutPos.size() &&
            std::all_of(cutPos.begin(), cutPos.end(), [&](std::uint64_t x) { return find_x_in_V(x, cuts); });
        if (superset) {
            savedBytes -= bytesOf(cuts);
            continue;
        }
        if (kept != k) {
            savedCuts[kept] = std::move(savedCuts[k]);
            savedStart[kept] = savedStart[k];
            savedEnd[kept] = savedEnd[k];
        }
        ++kept;
    }
    savedCuts.resize(kept);
    savedStart.resize(kept);
    savedEnd.resize(kept);
    // The current scheme goes last, with the span of the duplicated piece.
    savedCuts.push_back(cutPos);
    savedStart.push_back(a);
    savedEnd.push_back(b);
    savedBytes += bytesOf(savedCuts.back());
}

}  // namespace motifloom
