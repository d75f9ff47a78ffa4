#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "index_GRAPH.h"
#include "index_PARSE.h"
#include "index_SUFFIX.h"

namespace motifloom {

// A set of reused texts and the fewest joins it allows. For a fixed set that is a shortest path:
// each target, and each text of the set, is parsed into the fewest phrases (bytes and shorter texts
// of the set), and costs its phrases less one. Texts come and go one at a time, and each change
// re-parses only around the places it touches: the targets a few phrases either side of the text's
// occurrences, and the texts whose parse holds one. A text nothing uses any more leaves the set
// with what it cost. Every change since `keep()` can be taken back with `undo()`.
class REUSES {
public:
    static constexpr std::uint32_t kNone = GRAPH::kNone;

    // The targets byte by byte, no text reused. `layout` and `suffix` must outlive it.
    REUSES(const LAYOUT& layout, const SUFFIX& suffix);

    // Joins of the pathway the set gives: every phrase of the targets' and of the texts' parses,
    // less one for each.
    std::uint64_t joins() const { return targetPhrases_ + textJoins_ - (layout_.offset.size() - 1); }

    // The set of `texts` (each a place and a length), and the fewest phrases of everything from scratch.
    void reset(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& texts);

    // Adds text[pos, pos + len) (two bytes or more, inside one target): true when it was not in
    // the set, whether or not it then stays. A text of more than kMostNew occurrences is not added:
    // each costs the change a look, and such texts (a run of one letter, a short frequent one)
    // come in with the pathway the set starts from, if at all.
    bool add(std::uint64_t pos, std::uint64_t len);
    static constexpr std::uint64_t kMostNew = 2048;
    // Takes the text out of the set.
    void drop(std::uint32_t id);

    // Ends the changes that `undo()` could take back.
    void keep();
    // Takes back every change since the last `keep()`.
    void undo();

    // The texts in the set, in no order, and how many phrases reuse each.
    const std::vector<std::uint32_t>& chosen() const { return chosen_; }
    std::uint32_t uses(std::uint32_t id) const { return texts_[id].uses; }
    std::uint64_t length(std::uint32_t id) const { return texts_[id].len; }
    std::uint64_t place(std::uint32_t id) const { return texts_[id].occ.front(); }
    // The phrase of the targets' parse that holds text position `pos`: its start and end.
    std::pair<std::uint64_t, std::uint64_t> phraseAt(std::uint64_t pos) const;

    // The pathway: each text built from its phrases where it first serves, reused after.
    PARSE parse() const;
    // What it holds beyond the text and the suffix array, for a run's budget.
    std::uint64_t bytes() const;
    const LAYOUT& layout() const { return layout_; }
    const SUFFIX& suffix() const { return suffix_; }
    // Places re-parsed and occurrences listed so far: its work, the same for the same changes.
    std::uint64_t work() const { return work_; }
    // For tests: every parse covers what it parses with texts of the set, and the uses and joins
    // recounted from scratch are the ones kept.
    bool consistent() const;

private:
    static constexpr std::uint32_t kByte = GRAPH::kByte;
    // A change re-parses the phrases it touches and up to kMargin short ones either side; a longer
    // neighbour is a wall, since splitting it is rarely worth its re-parse. Past kWindow bytes a
    // window that only might improve is left as it is.
    static constexpr std::uint32_t kMargin = 2, kShort = 32, kWindow = 4096;

    struct TEXT {
        std::uint32_t len = 0;
        std::uint32_t uses = 0;
        bool alive = false;
        std::vector<std::uint32_t> occ;    // every start, ascending, overlapping ones too
        std::vector<std::uint32_t> build;  // its phrases: kByte or shorter texts
        std::vector<std::uint32_t> ends;   // where each of them ends, from the text's start
    };
    using SPANS = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    enum class OP : std::uint8_t { mark, uses, build, alive, edges, created };
    struct ENTRY {
        OP op;
        std::uint32_t id;
        std::uint32_t value;
    };

    std::uint32_t lengthOf(std::uint32_t phrase) const { return phrase == kByte ? 1 : texts_[phrase].len; }
    // The text's id, made when it is not yet known; kNone when it does not repeat, or a new one
    // would have more than `most` occurrences.
    std::uint32_t create(std::uint64_t pos, std::uint64_t len, std::uint64_t most = UINT64_MAX);
    void forget(std::uint32_t id);  // takes it out of byKey_
    void setMark(std::uint32_t pos, std::uint32_t value);
    void putMark(std::uint32_t pos, std::uint32_t value);
    void addUses(std::uint32_t id, int delta);
    void setAlive(std::uint32_t id, bool alive);
    // Puts path_ in place of the phrases [from, to) of the text's parse.
    void spliceBuild(std::uint32_t id, std::uint32_t from, std::uint32_t to);
    void linkEdges(std::uint32_t id);
    void unlinkEdges(std::uint32_t id);
    // The same without a word in the log, for undo().
    void putAlive(std::uint32_t id, bool alive);
    // Fewest phrases of text[from, to) with texts shorter than `limit`, into graph_.path(), counted
    // as work.
    std::uint32_t fewest(std::uint32_t from, std::uint32_t to, std::uint32_t limit) {
        work_ += to - from;
        return graph_.fewest(from, to, limit);
    }
    std::uint32_t boundaryAtOrBefore(std::uint32_t pos, std::uint32_t floor) const;
    std::uint32_t boundaryAtOrAfter(std::uint32_t pos, std::uint32_t ceiling) const;
    // Re-parses the targets around each span [start, end) of the text; `force`: even where nothing
    // gets better (the span's phrase is gone).
    void reparseTargets(SPANS& spans, bool force);
    // The same in the parse of a text of the set, spans counted from its start.
    void reparseText(std::uint32_t id, SPANS& spans, bool force);
    // Re-parses each text of textSpans_ around its spans, in the order of their ids.
    void reparseTexts(bool force);
    // Calls `visit(parent, child, at)` for each text `child` whose phrase, at `at` in the parse of
    // `parent` (kNone: the targets, `at` then a place of the text), holds text[pos, pos + len),
    // from the targets down.
    template <typename Visit>
    void holders(std::uint32_t pos, std::uint32_t len, Visit visit) const;
    void removeUnused();

    const LAYOUT& layout_;
    const SUFFIX& suffix_;
    std::vector<TEXT> texts_;
    std::vector<std::uint32_t> free_;
    std::unordered_multimap<std::uint64_t, std::uint32_t> byKey_;  // the hash of a text's content -> id
    std::vector<std::uint32_t> chosen_;
    std::vector<std::uint32_t> slot_;   // per text: its place in chosen_
    std::vector<std::uint32_t> mark_;   // per position: the phrase of the targets ending there, or kNone
    std::vector<std::uint64_t> bound_;  // per position, a bit: a phrase of the targets ends there
    GRAPH graph_;                       // the live texts' occurrences
    std::uint64_t targetPhrases_ = 0;
    std::uint64_t textJoins_ = 0;
    std::uint64_t keptPhrases_ = 0, keptJoins_ = 0;
    std::vector<ENTRY> log_;
    std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> oldBuilds_;
    std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> textSpans_;  // text, span
    std::vector<std::uint32_t> unused_;  // texts whose uses fell to none
    std::vector<std::uint32_t> seen_;    // per text: the stamp of the last change that met it
    std::uint32_t stamp_ = 0;
    std::uint64_t work_ = 0;
};

}  // namespace motifloom
