/*
 * Keeps, for each text position, a list of the ids whose occurrences end there. Edges come from
 * one pool, and removed edges go on a free list for reuse. fewest runs a left-to-right pass over a
 * span to find the fewest pieces that cover it, one byte at a time always allowed, and records the
 * pieces in path_.
 */
#include "index_GRAPH.h"

#include <algorithm>

#include "run.h"

namespace motifloom {

GRAPH::GRAPH(std::uint64_t size) : head_(size + 1, kNone) {}

// Drops every edge but keeps the recorded lengths and the size of head_.
void GRAPH::clear() {
    edges_.clear();
    freeEdge_ = kNone;
    std::fill(head_.begin(), head_.end(), kNone);
}

// Frees fewest's scratch; a later call grows it again.
void GRAPH::release() {
    std::vector<std::uint32_t>().swap(dist_);
    std::vector<std::uint32_t>().swap(via_);
}

void GRAPH::put(std::uint32_t id, std::uint32_t len, const std::vector<std::uint32_t>& occ) {
    if (len_.size() <= id) len_.resize(id + 1);
    len_[id] = len;
    for (std::uint32_t q : occ) {
        std::uint32_t e = freeEdge_;
        if (e == kNone) {
            e = static_cast<std::uint32_t>(edges_.size());
            edges_.push_back({});
        } else {
            freeEdge_ = edges_[e].next;
        }
        // The edge goes at the front of the list at q+len, the position just past the occurrence.
        // head_ has size+1 entries for an occurrence that ends the text.
        edges_[e] = {id, head_[q + len]};
        head_[q + len] = e;
    }
}

void GRAPH::take(std::uint32_t id, const std::vector<std::uint32_t>& occ) {
    const std::uint32_t len = len_[id];
    for (std::uint32_t q : occ) {
        // Walking a pointer to the link lets a head edge be unlinked like any other. Each
        // occurrence given must have been put for this id.
        std::uint32_t* at = &head_[q + len];
        while (edges_[*at].text != id) at = &edges_[*at].next;
        const std::uint32_t e = *at;
        *at = edges_[e].next;
        edges_[e].next = freeEdge_;
        freeEdge_ = e;
    }
}

std::uint32_t GRAPH::fewest(std::uint32_t from, std::uint32_t to, std::uint32_t limit) {
    const std::uint32_t n = to - from;
    if (dist_.size() < n + 1) {
        dist_.resize(n + 1);
        via_.resize(n + 1);
    }
    dist_[0] = 0;
    // dist_[k] is the fewest pieces covering the span's first k bytes. Ties go to the longer
    // piece, and ids of length limit or more are left out. An id of length 3 ending at from+3
    // gives dist_[3] = 1 and dist_[4] = 2.
    for (std::uint32_t k = 1; k <= n; ++k) {
        std::uint32_t best = dist_[k - 1] + 1, via = kByte, bestLen = 1;
        for (std::uint32_t e = head_[from + k]; e != kNone; e = edges_[e].next) {
            const std::uint32_t t = edges_[e].text;
            const std::uint32_t len = len_[t];
            if (len >= limit || len > k) continue;
            const std::uint32_t d = dist_[k - len] + 1;
            if (d < best || (d == best && len > bestLen)) {
                best = d;
                via = t;
                bestLen = len;
            }
        }
        dist_[k] = best;
        via_[k] = via;
    }
    path_.clear();
    // The path is read back from the end, one piece at a time, then reversed into text order.
    for (std::uint32_t k = n; k > 0; k -= lengthOf(via_[k])) path_.push_back(via_[k]);
    std::reverse(path_.begin(), path_.end());
    return dist_[n];
}

std::uint64_t GRAPH::bytes() const {
    return heapBytes(head_) + heapBytes(edges_) + heapBytes(len_) + heapBytes(dist_) + heapBytes(via_);
}

std::vector<std::uint32_t> GRAPH::endingAt(std::uint32_t pos) const {
    std::vector<std::uint32_t> texts;
    for (std::uint32_t e = head_[pos]; e != kNone; e = edges_[e].next) texts.push_back(edges_[e].text);
    return texts;
}

}  // namespace motifloom
