#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index_PARSE.h"
#include "index_REFINE.h"
#include "index_REUSES.h"

namespace motifloom::fuzzing {

// One case of the pathway search: its targets, the search's seed, its budget of work and its
// memory budget (0: the default).
struct SearchCase {
    std::vector<std::string> targets;
    std::uint64_t seed = 0;
    std::uint64_t work = 0;
    std::uint64_t memory = 0;
};

// Long enough for the search's windows and walls to matter, short enough for a check after every move.
inline constexpr std::size_t kMaxSearchBytes = 4096;
// Up to this many bytes the engine's solver takes the case too, the search taking its turns.
inline constexpr std::size_t kEngineBytes = 48;
// Work of one unit of the budget byte up to 256 bytes, a few moves; past them less, as the
// square root of the length.
inline constexpr std::uint64_t kSearchWorkStep = 32 * kWorkPerPlace;

// What the search's set-up charges a budget of work before its first move: the suffix sort's
// ticks, one of them a whole poll's worth.
inline std::uint64_t setUpWork(std::uint64_t bytes) { return 0x1000 + 2 * (bytes / 64 + 1); }

// Every byte string is a case. Six bytes of header: two of seed, one of work (0: less than the
// search's set-up takes), one of memory (below
// 64 the default, else a share of what the search needs, from none of it to twice it), one of
// shape (the low two bits: raw bytes, near-repeats of the body, runs of one letter, many short
// repeats; the next two: one to four targets) and one that the shape reads (a count, a rate);
// then the body the shape expands, up to kMaxSearchBytes in all.
SearchCase decodeSearchCase(const std::uint8_t* data, std::size_t size);

// What the set holds, to tell whether an undo brought it back exactly.
struct SET_STATE {
    std::uint64_t joins = 0;
    std::vector<std::uint64_t> texts;  // place, length and uses of each text, sorted by place and length
    std::vector<std::uint64_t> parse;  // start and source of each phrase of the pathway
};
SET_STATE stateOf(const REUSES& set);
bool operator==(const SET_STATE& a, const SET_STATE& b);

// What is wrong with the set as it stands, or an empty string: its parses must be made of texts of
// the set, with the uses and joins recounted from them; its pathway must take exactly its joins;
// and the same texts parsed from scratch must take no more joins than the local re-parses left.
std::string setProblem(const REUSES& set);

// Checks the set after every move of any search while it lives, the first `most` of them: a kept
// move leaves no problem (setProblem), an undone one the very state before it. Keeps the first
// problem and the moves seen of each kind. (The engine's search takes its turns in chunks of tens of
// thousands of moves on short inputs, each a check under the sanitizers.)
class CHECK_MOVES : public MoveWatch {
public:
    explicit CHECK_MOVES(std::uint64_t most = UINT64_MAX) : most_(most) { watchMoves(this); }
    ~CHECK_MOVES() override { watchMoves(nullptr); }
    CHECK_MOVES(const CHECK_MOVES&) = delete;
    CHECK_MOVES& operator=(const CHECK_MOVES&) = delete;

    void before(const REUSES& set) override;
    void after(const REUSES& set, MoveKind kind, bool kept) override;

    const std::string& problem() const { return problem_; }
    std::uint64_t seen(MoveKind kind, bool kept) const { return seen_[static_cast<int>(kind)][kept ? 1 : 0]; }

private:
    std::uint64_t most_, checked_ = 0;
    SET_STATE before_;
    std::string problem_;
    std::uint64_t seen_[5][2] = {};
};

// Runs the search alone (as long inputs run it) and, when the case is short, the engine with the
// solver and the search's turns, each under CHECK_MOVES, and checks their pathways, plans and
// bounds. Returns what is wrong, or an empty string.
std::string checkSearchCase(const SearchCase& c);

}  // namespace motifloom::fuzzing
