/*
 * Keeps a set of repeated substrings of the targets' text and, for that set, the fewest-phrase
 * parse of every target and of every chosen substring, where a phrase is one byte or a shorter
 * chosen substring. `create` finds or allocates a substring's slot through the `byKey_` hash and
 * its suffix-array occurrences; `linkEdges` puts those occurrences into `graph_`, whose `fewest`
 * leaves a shortest path in `graph_.path()`. That path is written to `mark_`/`bound_` for targets
 * or to `build`/`ends` for a substring, and the phrase counts in `uses` decide which substrings
 * `removeUnused` drops. Every change goes through a logging setter, so `undo` replays `log_`
 * backwards to the last `keep`, which commits and frees dead slots.
 */
#include "index_REUSES.h"

#include <algorithm>
#include <utility>

namespace motifloom {

namespace {

// A text's key is its content's hash: found in time of its length, where the occurrences of a
// short text are tens of thousands to walk.
std::uint64_t keyOf(const std::string& text, std::uint64_t pos, std::uint64_t len) {
    // Seeding with the length lets equal bytes of different lengths start apart; each byte is
    // xored in, then multiplied. Collisions are harmless, since `create` compares the bytes before
    // reusing an id.
    std::uint64_t h = 1469598103934665603ull ^ len;
    for (std::uint64_t i = pos; i < pos + len; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return h;
}

}  // namespace

// `mark_` has one slot more than the text because it is indexed by a phrase's end, from 1 up to
// the text's size; `bound_` rounds up to cover that last position too.
REUSES::REUSES(const LAYOUT& layout, const SUFFIX& suffix)
    : layout_(layout),
      suffix_(suffix),
      mark_(layout.text.size() + 1, kNone),
      bound_(layout.text.size() / 64 + 1, 0),
      graph_(layout.text.size()) {
    // With no text in `graph_`, every target comes out parsed byte by byte.
    reset({});
}

void REUSES::reset(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& texts) {
    texts_.clear();
    free_.clear();
    byKey_.clear();
    chosen_.clear();
    slot_.clear();
    seen_.clear();
    graph_.clear();
    std::fill(mark_.begin(), mark_.end(), kNone);
    std::fill(bound_.begin(), bound_.end(), 0);
    log_.clear();
    oldBuilds_.clear();
    unused_.clear();
    textJoins_ = 0;
    for (const auto& [pos, len] : texts) {
        const std::uint32_t id = create(pos, len);
        // A repeated place in `texts` maps to the same id and is skipped once alive; a text with
        // fewer than two occurrences gives kNone.
        if (id == kNone || texts_[id].alive) continue;
        linkEdges(id);
        setAlive(id, true);
    }
    // Shorter texts first: each parse takes only shorter ones.
    std::vector<std::uint32_t> order = chosen_;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return texts_[a].len < texts_[b].len; });
    for (std::uint32_t id : order) {
        // Every occurrence has the same bytes, so parsing the first one stands for all of them;
        // passing its own length as limit leaves out itself and any text as long or longer.
        const std::uint32_t from = texts_[id].occ.front();
        fewest(from, from + texts_[id].len, texts_[id].len);
        TEXT& t = texts_[id];
        t.build = graph_.path();
        t.ends.clear();
        // `ends` are running sums: a path of a byte, a 3-byte text and a byte gives ends 1, 4, 5.
        std::uint32_t at = 0;
        for (std::uint32_t c : graph_.path()) {
            at += lengthOf(c);
            t.ends.push_back(at);
            if (c != kByte) ++texts_[c].uses;
        }
        textJoins_ += graph_.path().size() - 1;
    }
    targetPhrases_ = 0;
    // Target t is text[offset[t], offset[t+1]), so its phrase ends fall in (offset[t],
    // offset[t+1]].
    for (std::size_t t = 0; t + 1 < layout_.offset.size(); ++t) {
        const auto from = static_cast<std::uint32_t>(layout_.offset[t]);
        const auto to = static_cast<std::uint32_t>(layout_.offset[t + 1]);
        targetPhrases_ += fewest(from, to, UINT32_MAX);
        std::uint32_t at = from;
        for (std::uint32_t p : graph_.path()) {
            at += lengthOf(p);
            // A position holds at most one end: the last phrase of target t ends at offset[t+1],
            // while the first phrase of target t+1 ends strictly after it.
            mark_[at] = p;
            bound_[at / 64] |= std::uint64_t{1} << (at % 64);
            if (p != kByte) ++texts_[p].uses;
        }
    }
    // A text no parse picked is queued here; dropping it lowers the uses of its own phrases, which
    // may queue more.
    for (std::uint32_t id : chosen_) {
        if (texts_[id].uses == 0) unused_.push_back(id);
    }
    removeUnused();
    // Commits the reset so `undo` cannot reach back past it, and frees the slots of texts created
    // but not left alive.
    keep();
    graph_.release();
}

std::uint32_t REUSES::create(std::uint64_t pos, std::uint64_t len, std::uint64_t most) {
    const std::string& text = layout_.text;
    const std::uint64_t key = keyOf(text, pos, len);
    // Confirms a hash hit by length and bytes; the id found may be alive or one created earlier
    // and not yet freed.
    for (auto [it, end] = byKey_.equal_range(key); it != end; ++it) {
        const TEXT& t = texts_[it->second];
        if (t.len == len && text.compare(pos, len, text, t.occ.front(), len) == 0) return it->second;
    }
    std::vector<std::uint32_t> occ = occurrencesOf(suffix_, layout_, pos, len, most);
    work_ += occ.size();
    // Nothing is allocated for a text that does not repeat.
    if (occ.size() < 2) return kNone;
    std::uint32_t id;
    // A freed slot is reused first; `slot_` and `seen_` grow in step with `texts_`.
    if (free_.empty()) {
        id = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back();
        slot_.push_back(kNone);
        seen_.push_back(0);
    } else {
        id = free_.back();
        free_.pop_back();
    }
    TEXT& t = texts_[id];
    t.len = static_cast<std::uint32_t>(len);
    t.uses = 0;
    t.alive = false;
    t.occ = std::move(occ);
    t.build.clear();
    t.ends.clear();
    byKey_.emplace(key, id);
    log_.push_back({OP::created, id, 0});
    return id;
}

void REUSES::forget(std::uint32_t id) {
    const TEXT& t = texts_[id];
    // The key is recomputed from the first occurrence and `len`, so this must run before those are
    // cleared, as `keep` and `undo` do. Only the entry with this id is erased; other texts sharing
    // the key stay.
    for (auto [it, end] = byKey_.equal_range(keyOf(layout_.text, t.occ.front(), t.len)); it != end; ++it) {
        if (it->second == id) {
            byKey_.erase(it);
            return;
        }
    }
}

void REUSES::setMark(std::uint32_t pos, std::uint32_t value) {
    // The old value goes into the log first so `undo` can put it back.
    log_.push_back({OP::mark, pos, mark_[pos]});
    putMark(pos, value);
}

void REUSES::putMark(std::uint32_t pos, std::uint32_t value) {
    mark_[pos] = value;
    // The bit mirrors whether the position has a mark; `consistent` checks that they agree.
    const std::uint64_t bit = std::uint64_t{1} << (pos % 64);
    if (value == kNone) {
        bound_[pos / 64] &= ~bit;
    } else {
        bound_[pos / 64] |= bit;
    }
}

void REUSES::addUses(std::uint32_t id, int delta) {
    TEXT& t = texts_[id];
    log_.push_back({OP::uses, id, t.uses});
    t.uses = static_cast<std::uint32_t>(static_cast<int>(t.uses) + delta);
    // An id can be queued more than once or regain uses later; `removeUnused` re-checks before
    // acting.
    if (t.uses == 0) unused_.push_back(id);
}

void REUSES::setAlive(std::uint32_t id, bool alive) {
    log_.push_back({OP::alive, id, texts_[id].alive ? 1u : 0u});
    putAlive(id, alive);
}

void REUSES::putAlive(std::uint32_t id, bool alive) {
    texts_[id].alive = alive;
    if (alive) {
        // `chosen_` is kept dense: removal moves the last id into the gap. With chosen_ [4, 7, 9],
        // removing 4 puts 9 at slot 0, sets slot_[9] to 0 and leaves [9, 7].
        slot_[id] = static_cast<std::uint32_t>(chosen_.size());
        chosen_.push_back(id);
    } else {
        const std::uint32_t at = slot_[id];
        chosen_[at] = chosen_.back();
        slot_[chosen_[at]] = at;
        chosen_.pop_back();
        slot_[id] = kNone;
    }
}

void REUSES::spliceBuild(std::uint32_t id, std::uint32_t from, std::uint32_t to) {
    TEXT& t = texts_[id];
    // The log value is the index of the saved copy in `oldBuilds_`.
    log_.push_back({OP::build, id, static_cast<std::uint32_t>(oldBuilds_.size())});
    oldBuilds_.emplace_back(t.build, t.ends);
    // New ends count on from the end of phrase from-1. The new path covers the same bytes as the
    // phrases it replaces, so the ends after `to` stay right.
    std::uint32_t at = from == 0 ? 0 : t.ends[from - 1];
    std::vector<std::uint32_t> ends;
    ends.reserve(graph_.path().size());
    for (std::uint32_t c : graph_.path()) {
        at += lengthOf(c);
        ends.push_back(at);
    }
    t.build.erase(t.build.begin() + from, t.build.begin() + to);
    t.build.insert(t.build.begin() + from, graph_.path().begin(), graph_.path().end());
    t.ends.erase(t.ends.begin() + from, t.ends.begin() + to);
    t.ends.insert(t.ends.begin() + from, ends.begin(), ends.end());
}

void REUSES::linkEdges(std::uint32_t id) {
    graph_.put(id, texts_[id].len, texts_[id].occ);
    // Value 1 records a put, so `undo` takes the edges out again.
    log_.push_back({OP::edges, id, 1});
}

void REUSES::unlinkEdges(std::uint32_t id) {
    graph_.take(id, texts_[id].occ);
    log_.push_back({OP::edges, id, 0});
}

void REUSES::keep() {
    for (const ENTRY& e : log_) {
        // A text that left the set gives back what it held.
        if (e.op != OP::alive && e.op != OP::created) continue;
        TEXT& t = texts_[e.id];
        if (t.alive || t.len == 0) continue;
        forget(e.id);
        std::vector<std::uint32_t>().swap(t.occ);
        std::vector<std::uint32_t>().swap(t.build);
        std::vector<std::uint32_t>().swap(t.ends);
        t.len = 0;
        free_.push_back(e.id);
    }
    log_.clear();
    oldBuilds_.clear();
    // Snapshot of the counters that `undo` restores.
    keptPhrases_ = targetPhrases_;
    keptJoins_ = textJoins_;
}

void REUSES::undo() {
    // By the raw setters, which leave the log alone while it is read.
    for (auto e = log_.rbegin(); e != log_.rend(); ++e) {
        // For a mark entry `id` is a text position, not a text id, so it is handled before
        // `texts_` is indexed.
        if (e->op == OP::mark) {
            putMark(e->id, e->value);
            continue;
        }
        TEXT& t = texts_[e->id];
        switch (e->op) {
            case OP::mark:
                break;
            case OP::uses:
                t.uses = e->value;
                break;
            case OP::build:
                t.build = std::move(oldBuilds_[e->value].first);
                t.ends = std::move(oldBuilds_[e->value].second);
                break;
            case OP::alive:
                // `putAlive` assumes a real change, so it is called only when the state differs.
                if ((e->value != 0) != t.alive) putAlive(e->id, e->value != 0);
                break;
            case OP::edges:
                if (e->value != 0) {
                    graph_.take(e->id, t.occ);
                } else {
                    graph_.put(e->id, t.len, t.occ);
                }
                break;
            // Entries are undone newest first, so this text's alive and edges entries are already
            // reversed when its creation is.
            case OP::created:
                forget(e->id);
                std::vector<std::uint32_t>().swap(t.occ);
                t.build.clear();
                t.ends.clear();
                t.len = 0;
                free_.push_back(e->id);
                break;
        }
    }
    log_.clear();
    oldBuilds_.clear();
    // Queued ids refer to the undone state.
    unused_.clear();
    targetPhrases_ = keptPhrases_;
    textJoins_ = keptJoins_;
}

// Phrases can be long (a repeat of thousands of bytes), so the ends are looked up 64 at a time.
std::uint32_t REUSES::boundaryAtOrBefore(std::uint32_t pos, std::uint32_t floor) const {
    std::uint64_t w = pos / 64;
    // The mask keeps the bits up to pos % 64: for pos 70 the word is 1 and positions 64 to 70 are
    // kept.
    std::uint64_t bits = bound_[w] & (~std::uint64_t{0} >> (63 - pos % 64));
    while (bits == 0) {
        // Once the word reaches back to `floor`, nothing lower is searched and `floor` itself, a
        // target start, is the answer.
        if (w * 64 <= floor) return floor;
        bits = bound_[--w];
    }
    // The highest set bit is the nearest end at or before `pos`; one from below `floor` in the
    // same word is raised to it.
    const auto found = static_cast<std::uint32_t>(w * 64 + 63 - __builtin_clzll(bits));
    return std::max(found, floor);
}

std::uint32_t REUSES::boundaryAtOrAfter(std::uint32_t pos, std::uint32_t ceiling) const {
    std::uint64_t w = pos / 64;
    std::uint64_t bits = bound_[w] & (~std::uint64_t{0} << (pos % 64));
    while (bits == 0) {
        // Stops before a word that starts past `ceiling`, a target end and so always a boundary.
        if ((w + 1) * 64 > ceiling) return ceiling;
        bits = bound_[++w];
    }
    const auto found = static_cast<std::uint32_t>(w * 64 + __builtin_ctzll(bits));
    return std::min(found, ceiling);
}

std::pair<std::uint64_t, std::uint64_t> REUSES::phraseAt(std::uint64_t pos) const {
    // The first end strictly after `pos`, no further than its target's end; the phrase's start is
    // that end less the phrase's length.
    const auto e = boundaryAtOrAfter(static_cast<std::uint32_t>(pos + 1),
                                     static_cast<std::uint32_t>(targetEnd(layout_, pos)));
    return {e - lengthOf(mark_[e]), e};
}

void REUSES::reparseTargets(SPANS& spans, bool force) {
    // Sorted starts let overlapping windows merge with the last one only.
    std::sort(spans.begin(), spans.end());
    SPANS windows;
    for (const auto& [start, end] : spans) {
        // The first offset past `start` is the end of the target holding it; the one before is its
        // start.
        const auto last = std::upper_bound(layout_.offset.begin(), layout_.offset.end(), start);
        const auto floor = static_cast<std::uint32_t>(*(last - 1)),
                   ceiling = static_cast<std::uint32_t>(*last);
        std::uint32_t a = boundaryAtOrBefore(start, floor);
        // Grows the window by up to kMargin preceding phrases of at most kShort bytes. With ends
        // 90, 100 and 110 and start 105, `a` is 100, then 90, since 100 - 90 is 10.
        for (std::uint32_t k = 0; k < kMargin && a > floor; ++k) {
            const std::uint32_t before = boundaryAtOrBefore(a - 1, floor);
            if (a - before > kShort) break;
            a = before;
        }
        std::uint32_t b = boundaryAtOrAfter(end, ceiling);
        for (std::uint32_t k = 0; k < kMargin && b < ceiling; ++k) {
            const std::uint32_t after = boundaryAtOrAfter(b + 1, ceiling);
            if (after - b > kShort) break;
            b = after;
        }
        // Only overlapping windows merge; windows that merely touch are re-parsed apart.
        if (!windows.empty() && a < windows.back().second) {
            windows.back().second = std::max(windows.back().second, b);
        } else {
            windows.emplace_back(a, b);
        }
    }
    for (const auto& [a, b] : windows) {
        if (!force && b - a > kWindow) continue;
        std::uint32_t old = 0;
        // Counts the old phrases ending in (a, b]; `b` is a boundary, so the loop stops on it.
        for (std::uint32_t i = boundaryAtOrAfter(a + 1, b); i <= b; i = boundaryAtOrAfter(i + 1, b)) {
            ++old;
            if (i == b) break;
        }
        const std::uint32_t now = fewest(a, b, UINT32_MAX);
        // A new parse is laid only when it has strictly fewer phrases, unless forced because an
        // old phrase has left the set.
        if (!force && now >= old) continue;
        for (std::uint32_t i = boundaryAtOrAfter(a + 1, b);; i = boundaryAtOrAfter(i + 1, b)) {
            // Old ends are cleared and their texts lose a use before the new path is laid from
            // `a`.
            if (mark_[i] != kByte) addUses(mark_[i], -1);
            setMark(i, kNone);
            if (i == b) break;
        }
        std::uint32_t at = a;
        for (std::uint32_t p : graph_.path()) {
            at += lengthOf(p);
            setMark(at, p);
            if (p != kByte) addUses(p, 1);
        }
        // Unsigned sums wrap back to the right value when `now` is below `old`.
        targetPhrases_ = targetPhrases_ + now - old;
    }
}

void REUSES::reparseText(std::uint32_t id, SPANS& spans, bool force) {
    std::sort(spans.begin(), spans.end());
    const std::vector<std::uint32_t>& ends = texts_[id].ends;
    // Windows as ranges [from, to) of phrases.
    SPANS windows;
    for (const auto& [start, end] : spans) {
        // `from` is the phrase holding `start`, `to` one past the first phrase ending at or after
        // `end`. With ends [2, 5, 9] and span [3, 7), from is 1 and to is 3, phrases covering
        // bytes 2 to 9.
        auto from =
            static_cast<std::uint32_t>(std::upper_bound(ends.begin(), ends.end(), start) - ends.begin());
        auto to =
            static_cast<std::uint32_t>(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin()) + 1;
        auto size = [&](std::uint32_t k) { return ends[k] - (k == 0 ? 0 : ends[k - 1]); };
        for (std::uint32_t k = 0; k < kMargin && from > 0 && size(from - 1) <= kShort; ++k) --from;
        for (std::uint32_t k = 0; k < kMargin && to < ends.size() && size(to) <= kShort; ++k) ++to;
        if (!windows.empty() && from < windows.back().second) {
            windows.back().second = std::max(windows.back().second, to);
        } else {
            windows.emplace_back(from, to);
        }
    }
    // The text is parsed at its first occurrence, so window offsets are added to `base`; `len` as
    // limit leaves out itself and longer texts.
    const std::uint32_t base = texts_[id].occ.front(), len = texts_[id].len;
    // From the last, so that the places of the earlier ones hold.
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        const auto [from, to] = *w;
        const std::uint32_t a = from == 0 ? 0 : texts_[id].ends[from - 1], b = texts_[id].ends[to - 1];
        if (!force && b - a > kWindow) continue;
        const std::uint32_t old = to - from;
        const std::uint32_t now = fewest(base + a, base + b, len);
        if (!force && now >= old) continue;
        // Uses move from the old phrases to the new path before the splice overwrites `build`.
        for (std::uint32_t k = from; k < to; ++k) {
            if (texts_[id].build[k] != kByte) addUses(texts_[id].build[k], -1);
        }
        for (std::uint32_t c : graph_.path()) {
            if (c != kByte) addUses(c, 1);
        }
        spliceBuild(id, from, to);
        textJoins_ = textJoins_ + now - old;
    }
}

void REUSES::reparseTexts(bool force) {
    // One use may be met from several places of the targets.
    std::sort(textSpans_.begin(), textSpans_.end());
    textSpans_.erase(std::unique(textSpans_.begin(), textSpans_.end()), textSpans_.end());
    SPANS within;
    for (std::size_t k = 0; k < textSpans_.size(); ++k) {
        within.push_back(textSpans_[k].second);
        // A text's spans are gathered so it is re-parsed once, with all of them.
        if (k + 1 < textSpans_.size() && textSpans_[k + 1].first == textSpans_[k].first) continue;
        reparseText(textSpans_[k].first, within, force);
        within.clear();
    }
}

template <typename Visit>
void REUSES::holders(std::uint32_t pos, std::uint32_t len, Visit visit) const {
    const auto ceiling = static_cast<std::uint32_t>(targetEnd(layout_, pos));
    // The target phrase holding `pos` is the one ending first after it.
    const std::uint32_t end = boundaryAtOrAfter(pos + 1, ceiling);
    std::uint32_t child = mark_[end];
    // A byte phrase, or one not holding the whole span, ends the walk at the targets.
    if (child == kByte || end - texts_[child].len > pos || end < pos + len) return;
    visit(kNone, child, end - texts_[child].len);
    // `off` is the span's start inside `child`.
    std::uint32_t off = pos - (end - texts_[child].len);
    for (std::uint32_t parent = child;;) {
        const std::vector<std::uint32_t>& ends = texts_[parent].ends;
        // The phrase of the parent's parse holding `off`; the walk goes down until a byte or a
        // phrase too short for the span.
        const auto k =
            static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), off) - ends.begin());
        child = texts_[parent].build[k];
        const std::uint32_t at = k == 0 ? 0 : ends[k - 1];
        if (child == kByte || ends[k] < off + len) return;
        visit(parent, child, at);
        off -= at;
        parent = child;
    }
}

void REUSES::removeUnused() {
    while (!unused_.empty()) {
        const std::uint32_t id = unused_.back();
        unused_.pop_back();
        TEXT& t = texts_[id];
        // Skips stale queue entries: texts already gone or used again.
        if (!t.alive || t.uses != 0) continue;
        unlinkEdges(id);
        setAlive(id, false);
        textJoins_ -= t.build.size() - 1;
        for (std::uint32_t c : t.build) {
            if (c != kByte) addUses(c, -1);
        }
    }
}

bool REUSES::add(std::uint64_t pos, std::uint64_t len) {
    const std::uint32_t id = create(pos, len, kMostNew);
    // False for a text that does not repeat, has more than kMostNew occurrences, or is already in
    // the set.
    if (id == kNone || texts_[id].alive) return false;
    linkEdges(id);
    setAlive(id, true);
    const std::uint32_t from = texts_[id].occ.front(), length = texts_[id].len;
    fewest(from, from + length, length);
    for (std::uint32_t c : graph_.path()) {
        if (c != kByte) addUses(c, 1);
    }
    // A text that left the set in this same change still has its old parse until keep().
    spliceBuild(id, 0, static_cast<std::uint32_t>(texts_[id].build.size()));
    textJoins_ += texts_[id].build.size() - 1;
    SPANS spans;
    textSpans_.clear();
    // Each occurrence lies either across target phrases or inside the phrase of some text; only
    // the innermost holder's parse can take the new text.
    for (std::uint32_t q : texts_[id].occ) {
        // Inside one phrase the text could only split it: the parse of the innermost text that
        // holds it is what may improve.
        std::uint32_t inner = kNone, off = 0;
        holders(q, length, [&](std::uint32_t, std::uint32_t child, std::uint32_t at) {
            off = inner == kNone ? q - at : off - at;
            inner = child;
        });
        if (inner == kNone) {
            spans.emplace_back(q, q + length);
        } else {
            textSpans_.push_back({inner, {off, off + length}});
        }
    }
    reparseTexts(false);
    reparseTargets(spans, false);
    // If no re-parse used the text it is queued and dropped at once, yet `add` still reports true.
    if (texts_[id].uses == 0) unused_.push_back(id);
    removeUnused();
    return true;
}

void REUSES::drop(std::uint32_t id) {
    SPANS spans;
    textSpans_.clear();
    const std::uint32_t length = texts_[id].len;
    for (std::uint32_t q : texts_[id].occ) {
        // Places where this text is itself a phrase, in the targets or in a parent's parse, are
        // found while it is still linked.
        holders(q, length, [&](std::uint32_t parent, std::uint32_t child, std::uint32_t at) {
            if (child != id) return;
            if (parent == kNone) {
                spans.emplace_back(at, at + length);
            } else {
                textSpans_.push_back({parent, {at, at + length}});
            }
        });
    }
    // Once unlinked, `fewest` cannot pick it, so the forced re-parses replace its phrases even
    // where the count grows.
    unlinkEdges(id);
    setAlive(id, false);
    textJoins_ -= texts_[id].build.size() - 1;
    for (std::uint32_t c : texts_[id].build) {
        if (c != kByte) addUses(c, -1);
    }
    reparseTexts(true);
    reparseTargets(spans, true);
    removeUnused();
}

PARSE REUSES::parse() const {
    PARSE out;
    out.reserve(targetPhrases_);
    // Where each text was first laid out, so later uses point back to it.
    std::vector<std::uint64_t> builtAt(texts_.size(), kNoSource);
    struct Frame {
        std::uint32_t text;
        std::uint32_t next;
    };
    std::vector<Frame> stack;
    std::uint64_t at = 0;
    // Lays phrase `p` at `at`: a byte, a reuse of where it was built, or, met the first time, its own
    // phrases, each laid the same way.
    auto lay = [&](std::uint32_t p) {
        if (p == kByte) {
            out.push_back({at, at + 1, kNoSource});
            ++at;
        } else if (builtAt[p] != kNoSource) {
            out.push_back({at, at + texts_[p].len, builtAt[p]});
            at += texts_[p].len;
        } else {
            // Met the first time: its start is recorded and a frame lays its own phrases next,
            // each advancing `at`.
            builtAt[p] = at;
            stack.push_back({p, 0});
        }
    };
    for (std::size_t t = 0; t + 1 < layout_.offset.size(); ++t) {
        const std::uint64_t end = layout_.offset[t + 1];
        // Target ends come in order, so each mark is the next phrase of the targets.
        for (std::uint64_t i = layout_.offset[t] + 1; i <= end; ++i) {
            if (mark_[i] == kNone) continue;
            lay(mark_[i]);
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next == texts_[f.text].build.size()) {
                    stack.pop_back();
                    continue;
                }
                lay(texts_[f.text].build[f.next++]);
            }
        }
    }
    return out;
}

bool REUSES::consistent() const {
    const std::string& text = layout_.text;
    std::vector<std::uint32_t> uses(texts_.size(), 0);
    // Each phrase of text[from, from + len) in order: a byte, or an occurrence of a live text there.
    auto covers = [&](std::uint32_t from, const std::vector<std::uint32_t>& phrases, std::uint32_t len,
                      std::uint32_t limit) {
        std::uint32_t at = 0;
        for (std::uint32_t p : phrases) {
            if (p != kByte) {
                const TEXT& t = texts_[p];
                // Each phrase must be a live text shorter than `limit` whose bytes match its first
                // occurrence.
                if (!t.alive || t.len >= limit ||
                    text.compare(from + at, t.len, text, t.occ.front(), t.len) != 0)
                    return false;
                ++uses[p];
            }
            at += lengthOf(p);
        }
        return at == len;
    };
    std::uint64_t phrases = 0, joins = 0;
    for (std::size_t k = 0; k + 1 < layout_.offset.size(); ++k) {
        const auto from = static_cast<std::uint32_t>(layout_.offset[k]);
        const auto to = static_cast<std::uint32_t>(layout_.offset[k + 1]);
        std::vector<std::uint32_t> target;
        for (std::uint32_t i = from + 1; i <= to; ++i) {
            const bool bound = (bound_[i / 64] >> (i % 64) & 1) != 0;
            if (bound != (mark_[i] != kNone)) return false;
            if (mark_[i] != kNone) target.push_back(mark_[i]);
        }
        if (!covers(from, target, to - from, UINT32_MAX)) return false;
        phrases += target.size();
    }
    for (std::uint32_t id : chosen_) {
        const TEXT& t = texts_[id];
        if (!t.alive || t.ends.size() != t.build.size() || t.ends.empty() || t.ends.back() != t.len)
            return false;
        for (std::size_t k = 0; k < t.build.size(); ++k) {
            if (t.ends[k] != (k == 0 ? 0 : t.ends[k - 1]) + lengthOf(t.build[k])) return false;
        }
        if (!covers(t.occ.front(), t.build, t.len, t.len)) return false;
        joins += t.build.size() - 1;
    }
    for (std::uint32_t id = 0; id < texts_.size(); ++id) {
        // Every live text must be used, and exactly as often as recorded.
        if (texts_[id].alive && (uses[id] != texts_[id].uses || uses[id] == 0)) return false;
    }
    // The graph has an edge for each occurrence of a text in the set, and no other.
    std::vector<std::vector<std::uint32_t>> ending(text.size() + 1);
    for (std::uint32_t id : chosen_) {
        for (std::uint32_t q : texts_[id].occ) ending[q + texts_[id].len].push_back(id);
    }
    for (std::uint32_t pos = 0; pos <= text.size(); ++pos) {
        std::vector<std::uint32_t> edges = graph_.endingAt(pos);
        std::sort(edges.begin(), edges.end());
        std::sort(ending[pos].begin(), ending[pos].end());
        if (edges != ending[pos]) return false;
    }
    return phrases == targetPhrases_ && joins == textJoins_;
}

std::uint64_t REUSES::bytes() const {
    // Sums heap held by the vectors, the graph and the hash map's nodes and buckets.
    std::uint64_t held = heapBytes(mark_) + graph_.bytes() + heapBytes(texts_) + heapBytes(slot_) +
                         heapBytes(seen_) + heapBytes(chosen_) + heapBytes(log_);
    held +=
        byKey_.size() * hashNodeBytes<std::pair<const std::uint64_t, std::uint32_t>>() + bucketBytes(byKey_);
    for (const TEXT& t : texts_) held += heapBytes(t.occ) + heapBytes(t.build) + heapBytes(t.ends);
    return held;
}

}  // namespace motifloom
