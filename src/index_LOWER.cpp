#include "index_LOWER.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace motifloom {

namespace {

// The automaton of every text that lies inside one of the targets added so far, each target added
// from its first byte (a suffix automaton of several texts: no separators, so a symbol is a byte).
// A state keeps three edges in place, and any more in a list of its own: most states have three at
// most (nine in ten on DNA), so a step mostly reads one cache line, which on ten million bytes is
// where the time goes (a list of every edge took half as long again, and 76 bytes a character,
// not 55). States come in blocks held against the run's budget as they come, so growing copies
// nothing; a block that would pass the budget stops the run.
class SubstringAutomaton {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    SubstringAutomaton(std::uint64_t bytes, RunContext& ctx) : held_(ctx) {
        // Two states a byte at most, each numbered in 32 bits.
        if (bytes >= (std::uint64_t{1} << 31)) throw std::length_error("copy bound: layout too long");
        // Short texts take one block of their size.
        while (blockBits_ > 6 && (std::uint64_t{1} << (blockBits_ - 1)) > 2 * bytes + 2) --blockBits_;
        newState(0, 0);
    }

    std::uint32_t root() const { return 0; }

    std::uint32_t next(std::uint32_t state, unsigned char symbol) const {
        const State& s = at(state);
        for (std::uint32_t k = 0; k < s.used; ++k) {
            if (s.symbol[k] == symbol) return s.to[k];
        }
        for (std::uint32_t e = s.more; e != kNone; e = edges_[e].next) {
            if (edges_[e].symbol == symbol) return edges_[e].to;
        }
        return kNone;
    }

    // Where the first occurrence of the state's texts ends (the position of its last symbol).
    std::uint64_t firstEnd(std::uint32_t state) const { return at(state).firstEnd; }

    // The next symbols added are a target's first.
    void startTarget() { last_ = root(); }

    void add(unsigned char symbol, std::uint64_t position) {
        std::uint32_t p = last_;
        if (const std::uint32_t q = next(p, symbol); q != kNone) {
            // Only at a target's start: an earlier target already holds the text read so far.
            last_ = at(q).length == at(p).length + 1 ? q : split(p, symbol, q);
            return;
        }
        const std::uint32_t cur = newState(at(p).length + 1, position);
        while (p != kNone && next(p, symbol) == kNone) {
            setEdge(p, symbol, cur);
            p = at(p).link;
        }
        if (p == kNone) {
            at(cur).link = root();
        } else {
            const std::uint32_t q = next(p, symbol);
            at(cur).link = at(q).length == at(p).length + 1 ? q : split(p, symbol, q);
        }
        last_ = cur;
    }

private:
    static constexpr int kInPlace = 3;
    struct State {
        std::uint32_t length;
        std::uint32_t link;
        std::uint32_t firstEnd;
        std::uint32_t more;  // the first edge past those in place
        std::uint32_t to[kInPlace];
        unsigned char symbol[kInPlace];
        unsigned char used;
    };
    struct Edge {
        std::uint32_t to;
        std::uint32_t next;
        unsigned char symbol;
    };
    State& at(std::uint32_t s) { return blocks_[s >> blockBits_][s & ((1U << blockBits_) - 1)]; }
    const State& at(std::uint32_t s) const { return blocks_[s >> blockBits_][s & ((1U << blockBits_) - 1)]; }

    std::uint32_t newState(std::uint32_t length, std::uint64_t firstEnd) {
        const std::uint32_t block = 1U << blockBits_;
        if ((states_ & (block - 1)) == 0) {
            held_.addWithin(blockBytes(sizeof(State) * block) + sizeof(void*));
            blocks_.push_back(newBlock(block));
        }
        State& s = at(states_);
        s.length = length;
        s.link = kNone;
        s.firstEnd = static_cast<std::uint32_t>(firstEnd);
        s.more = kNone;
        s.used = 0;
        return states_++;
    }

    // Points the state's edge on `symbol` to `to`, adding it when it has none.
    void setEdge(std::uint32_t state, unsigned char symbol, std::uint32_t to) {
        State& s = at(state);
        for (std::uint32_t k = 0; k < s.used; ++k) {
            if (s.symbol[k] == symbol) {
                s.to[k] = to;
                return;
            }
        }
        for (std::uint32_t e = s.more; e != kNone; e = edges_[e].next) {
            if (edges_[e].symbol == symbol) {
                edges_[e].to = to;
                return;
            }
        }
        if (s.used < kInPlace) {
            s.symbol[s.used] = symbol;
            s.to[s.used++] = to;
            return;
        }
        if (edges_.size() == edges_.capacity()) {
            // The old list and the new are both held while it moves.
            const std::size_t grown = std::max<std::size_t>(1024, 2 * edges_.capacity());
            const std::uint64_t had = heapBytes(edges_);
            held_.addWithin(blockBytes(grown * sizeof(Edge)));
            edges_.reserve(grown);
            held_.set(held_.bytes() - had);
        }
        edges_.push_back({to, s.more, symbol});
        at(state).more = static_cast<std::uint32_t>(edges_.size() - 1);
    }

    // Splits the texts of `q` that `p` reaches on `symbol` into a state of their own.
    std::uint32_t split(std::uint32_t p, unsigned char symbol, std::uint32_t q) {
        const std::uint32_t clone = newState(at(p).length + 1, at(q).firstEnd);
        {
            State& c = at(clone);
            const State& from = at(q);
            for (std::uint32_t k = 0; k < from.used; ++k) {
                c.symbol[k] = from.symbol[k];
                c.to[k] = from.to[k];
            }
            c.used = from.used;
            c.link = from.link;
        }
        for (std::uint32_t e = at(q).more; e != kNone; e = edges_[e].next)
            setEdge(clone, edges_[e].symbol, edges_[e].to);
        for (; p != kNone && next(p, symbol) == q; p = at(p).link) setEdge(p, symbol, clone);
        at(q).link = clone;
        return clone;
    }

    struct Free {
        void operator()(State* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<State[], Free>;

    // Whole blocks are two megabytes, aligned so that the system may back each with one huge
    // page: steps read all over the automaton, and on ten million bytes fewer misses in the page
    // table took a tenth off its time.
    static Block newBlock(std::size_t states) {
        constexpr std::size_t kHuge = std::size_t{2} << 20;
        const std::size_t bytes = states * sizeof(State);
        void* block = bytes % kHuge == 0 ? std::aligned_alloc(kHuge, bytes) : std::malloc(bytes);
        if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        if (bytes % kHuge == 0) madvise(block, bytes, MADV_HUGEPAGE);
#endif
        return Block(static_cast<State*>(block));
    }

    HeldBytes held_;
    std::uint32_t blockBits_ = 16;  // two megabytes a block
    std::vector<Block> blocks_;
    std::vector<Edge> edges_;
    std::uint32_t states_ = 0;
    std::uint32_t last_ = 0;
};

// A laid target as a reading takes it: its first byte, and the step to the next.
struct READ_TARGET {
    const char* first;
    std::ptrdiff_t step;
    std::uint64_t size;

    unsigned char operator[](std::uint64_t i) const {
        return static_cast<unsigned char>(first[step * static_cast<std::ptrdiff_t>(i)]);
    }
};

std::vector<READ_TARGET> targetsAsRead(const LAYOUT& layout, READING reading) {
    const std::size_t laid = layout.offset.size() - 1;
    std::vector<READ_TARGET> out;
    out.reserve(laid);
    for (std::size_t k = 0; k < laid; ++k) {
        const std::size_t t = reading.lastFirst ? laid - 1 - k : k;
        const std::uint64_t a = layout.offset[t], b = layout.offset[t + 1];
        const char* text = layout.text.data();
        out.push_back(reading.backwards ? READ_TARGET{text + b - 1, -1, b - a}
                                        : READ_TARGET{text + a, 1, b - a});
    }
    return out;
}

// The copy parse of `layout` as `reading` reads it, phrase by phrase: `phrase(start, length,
// source, inTarget)`, positions counted along the reading (the layout's own when it reads
// forwards from the first target), the source kNoSource for a byte, and `inTarget` the phrase's
// offset in its target. Taking the longest copy at each step is optimal (a suffix of a copy is a
// copy). Near-linear; polls `ctx` and lets RunStopped through.
template <typename Phrase>
void walkCopies(const LAYOUT& layout, READING reading, RunContext& ctx, Phrase&& phrase) {
    SubstringAutomaton automaton(layout.text.size(), ctx);
    std::uint64_t base = 0;
    for (const READ_TARGET& target : targetsAsRead(layout, reading)) {
        automaton.startTarget();
        for (std::uint64_t i = 0; i < target.size;) {
            std::uint32_t state = automaton.root();
            std::uint64_t length = 0;
            while (i + length < target.size) {
                ctx.tick();
                const std::uint32_t to = automaton.next(state, target[i + length]);
                if (to == SubstringAutomaton::kNone) break;
                state = to;
                ++length;
            }
            if (length < 2) {
                phrase(base + i, std::uint64_t{1}, kNoSource, i);
                length = 1;
            } else {
                phrase(base + i, length, automaton.firstEnd(state) + 1 - length, i);
            }
            for (std::uint64_t k = i; k < i + length; ++k) {
                ctx.tick();
                automaton.add(target[k], base + k);
            }
            i += length;
        }
        base += target.size;
    }
}

}  // namespace

std::vector<READING> readingsOf(std::size_t targets) {
    // The whole text read backwards first after forwards: the reverse of one target.
    if (targets < 2) return {{false, false}, {true, false}};
    return {{false, false}, {true, true}, {true, false}, {false, true}};
}

PARSE copyParse(const LAYOUT& layout, RunContext& ctx) {
    PARSE parse;
    walkCopies(layout, READING{}, ctx,
               [&](std::uint64_t start, std::uint64_t length, std::uint64_t source, std::uint64_t) {
                   parse.push_back({start, start + length, source});
               });
    return parse;
}

std::vector<std::uint64_t> earlierCopyLengths(const LAYOUT& layout, RunContext& ctx) {
    const std::string& text = layout.text;
    const std::size_t laid = layout.offset.size() - 1;
    SubstringAutomaton automaton(text.size(), ctx);
    std::vector<std::uint64_t> length(text.size(), 0);
    for (std::size_t t = 0; t < laid; ++t) {
        automaton.startTarget();
        const std::uint64_t end = layout.offset[t + 1];
        for (std::uint64_t i = layout.offset[t]; i < end; ++i) {
            std::uint32_t state = automaton.root();
            std::uint64_t& l = length[i];
            while (i + l < end) {
                ctx.tick();
                state = automaton.next(state, static_cast<unsigned char>(text[i + l]));
                if (state == SubstringAutomaton::kNone) break;
                ++l;
            }
            automaton.add(static_cast<unsigned char>(text[i]), i);
        }
    }
    return length;
}

void copyBoundInto(const LAYOUT& layout, READING reading, RunContext& ctx, std::uint64_t& bound) {
    // A target's first phrase takes no join.
    std::uint64_t joins = 0;
    walkCopies(layout, reading, ctx,
               [&](std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t inTarget) {
                   if (inTarget == 0) return;
                   bound = std::max(bound, ++joins);
               });
}

std::uint64_t copyLowerBound(const LAYOUT& layout, RunContext& ctx) {
    std::uint64_t bound = 0;
    for (const READING reading : readingsOf(layout.offset.size() - 1))
        copyBoundInto(layout, reading, ctx, bound);
    return bound;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> uncopiedSpans(const LAYOUT& layout, RunContext& ctx) {
    const std::uint64_t n = layout.text.size();
    const std::vector<std::uint64_t> copyLength = earlierCopyLengths(layout, ctx);
    std::vector<char> boundary(n + 1, 0);
    for (std::uint64_t o : layout.offset) boundary[o] = 1;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    // The copy parse takes the longest copy at each step; copies stop at a target's end.
    for (std::uint64_t start = 0, end = 0; start < n; start = end) {
        end = start + std::max<std::uint64_t>(1, copyLength[start]);
        if (boundary[end]) continue;   // a target's last phrase
        std::uint64_t from = end - 1;  // text[from, end] occurs nowhere before
        while (copyLength[from] >= end + 1 - from) --from;
        spans.emplace_back(from, end);
    }
    return spans;
}

}  // namespace motifloom
