/*
 * Checks one fuzz case from end to end and reports the first finding as text, or an empty string
 * when every check passes. decodeCase turns raw bytes into a seed and targets, then checkCase
 * rebuilds the record by hand, compares the two filter ways unit for unit, and runs the search,
 * the driver, the index engine and, on small records, the exact oracle. Each helper returns why
 * something is wrong, and checkCase appends the targets and seed to it. The driver's printed lines
 * are parsed back into every possible reading, because reused text may itself contain the field
 * separator.
 */
#include "check.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include "RNA_BOUND.h"
#include "index.h"
#include "main.h"
#include "oracle.h"

namespace motifloom::fuzzing {

namespace {

// Prefix of the no-pathway report; reportProblem accepts it only as the single line, followed by
// the upper bound.
const std::string kNoPathway = "  --- No pathway found ---  . Assembly Index = ";
// Field separator of pathway lines; target text may contain it as well, so readEntries tries each
// occurrence.
const std::string kSeparator = " --- ";
// Enough for any line of a small case; a line with more readings than this is a finding too.
constexpr std::size_t kMaxReadings = 4096;

// Keeps printable ASCII except quote and backslash, and writes every other byte as \x and two
// lowercase hex digits, so byte 0x0a becomes \x0a and a finding stays on one unambiguous line.
std::string shown(const std::string& bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "\"";
}

// A size above 1 means an element already follows the opening brace, so later elements get a comma
// first.
std::string shown(const std::vector<std::string>& targets) {
    std::string out = "{";
    for (const std::string& t : targets) out += (out.size() > 1 ? ", " : "") + shown(t);
    return out + "}";
}

// Plain decimal: at least one digit, no leading zero, no overflow.
bool readDecimal(const std::string& s, std::size_t& pos, std::uint64_t& value) {
    const std::size_t first = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        const std::uint64_t digit = static_cast<std::uint64_t>(s[pos] - '0');
        // Tests value*10+digit <= UINT64_MAX without overflowing. pos still moves on failure, but
        // callers drop the whole reading then.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++pos;
    }
    // For example "0" and "42" pass, while "", "07" and "00" fail.
    return pos > first && (s[first] != '0' || pos == first + 1);
}

bool readLiteral(const std::string& s, std::size_t& pos, const std::string& literal) {
    if (s.compare(pos, literal.size(), literal) != 0) return false;
    pos += literal.size();
    return true;
}

// One way to split a pathway line: its number, its index and the (count, text) entries in order.
struct Reading {
    std::uint64_t number = 0;
    std::uint64_t index = 0;
    std::vector<std::pair<std::uint64_t, std::string>> entries;
};

// Backtracks over the rest of the line, which takes the form "COUNT * TEXT --- " repeated. Each
// separator after the text is tried as that text's end, and every split that ends exactly at the
// line's end adds a copy of cur. pop_back restores cur for the next try. Output stops growing at
// kMaxReadings, and a line with no entries gives one empty reading.
void readEntries(const std::string& line, std::size_t pos, Reading& cur, std::vector<Reading>& out) {
    if (out.size() >= kMaxReadings) return;
    if (pos == line.size()) {
        out.push_back(cur);
        return;
    }
    std::uint64_t count = 0;
    if (!readDecimal(line, pos, count) || !readLiteral(line, pos, " * ")) return;
    for (std::size_t end = line.find(kSeparator, pos); end != std::string::npos;
         end = line.find(kSeparator, end + 1)) {
        cur.entries.emplace_back(count, line.substr(pos, end - pos));
        readEntries(line, end + kSeparator.size(), cur, out);
        cur.entries.pop_back();
    }
}

// The header "Pathway N --- Assembly Index = I --- " must match exactly; otherwise there is no
// reading.
std::vector<Reading> readPathwayLine(const std::string& line) {
    std::vector<Reading> out;
    Reading cur;
    std::size_t pos = 0;
    if (readLiteral(line, pos, "Pathway ") && readDecimal(line, pos, cur.number) &&
        readLiteral(line, pos, " --- Assembly Index = ") && readDecimal(line, pos, cur.index) &&
        readLiteral(line, pos, kSeparator)) {
        readEntries(line, pos, cur, out);
    }
    return out;
}

bool occursIn(const std::vector<std::string>& targets, const std::string& text) {
    return std::any_of(targets.begin(), targets.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Why the reading cannot be line k's, or an empty string.
std::string readingProblem(const Reading& r, std::uint64_t k, const std::vector<std::string>& targets,
                           std::uint64_t upper) {
    // Each entry saves count*(length-1) joins: with upper 10, an entry 3 * "ab" saves 3, so the
    // index must be 7. Texts must be at least two bytes long, occur in some target, and appear
    // once.
    if (r.number != k) return "numbered " + std::to_string(r.number);
    if (r.entries.empty()) return "no reused text";
    std::uint64_t saving = 0;
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const auto& [count, text] = r.entries[i];
        if (count == 0) return "count 0";
        if (text.size() < 2 || !occursIn(targets, text)) return "text " + shown(text) + " in no target";
        for (std::size_t j = 0; j < i; ++j) {
            if (r.entries[j].second == text) return "text " + shown(text) + " listed twice";
        }
        saving += count * (text.size() - 1);
    }
    // saving is compared with upper first, so the subtraction cannot wrap.
    if (saving > upper || upper - saving != r.index) {
        return "index " + std::to_string(r.index) + " is not " + std::to_string(upper) + " less " +
               std::to_string(saving);
    }
    return {};
}

// Segments are the sorted targets of two or more bytes, joined, each marked by its bounds.
std::string recordProblem(const RNA& record, std::vector<std::string> targets) {
    // Builds the expected record independently: for {"b","cd","ab"} the sorted list is
    // {"ab","b","cd"}, "b" is dropped, seq is "abcd", starts is {0,2}, position 3 has bounds 2 and
    // 3, and the upper bound is 4-2=2.
    std::sort(targets.begin(), targets.end());
    std::string seq;
    std::vector<std::uint64_t> starts;
    for (const std::string& t : targets) {
        if (t.size() < 2) continue;
        starts.push_back(seq.size());
        seq += t;
    }
    if (record.seq != seq) return "record text " + shown(record.seq);
    if (record.starts != starts) return "record starts are wrong";
    if (record.startOf.size() != seq.size() || record.endOf.size() != seq.size())
        return "bound tables sized wrong";
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // The segment's last byte, which is one before the next start or before the end of the
        // text.
        const std::uint64_t last = (k + 1 < starts.size() ? starts[k + 1] : seq.size()) - 1;
        for (std::uint64_t q = starts[k]; q <= last; ++q) {
            if (record.startOf[q] != starts[k] || record.endOf[q] != last) {
                return "bounds of position " + std::to_string(q) + " are wrong";
            }
        }
    }
    if (upperBound(record) != seq.size() - starts.size()) return "upper bound is wrong";
    return {};
}

// Every kept pathway needs valid reuses, no repeated text, and an index equal to the upper bound
// less its saving. The index must match the first pathway's and lie at or above the lower bound,
// and the plan must pass checkPlan. Sorting the reuses makes two pathways that list the same
// reuses in another order count as one, which is a finding.
std::string pathsProblem(const RNA& record, const std::vector<std::string>& targets,
                         const std::vector<ONE_PATH>& paths) {
    const std::uint64_t upper = upperBound(record);
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> seen;
    for (const ONE_PATH& path : paths) {
        if (path.dupStrs.empty() || path.dupStrs.size() != path.dupCounts.size())
            return "pathway fields disagree";
        std::uint64_t saving = 0;
        std::vector<std::pair<std::string, std::uint64_t>> reuses;
        for (std::size_t i = 0; i < path.dupStrs.size(); ++i) {
            const std::string& text = path.dupStrs[i];
            if (path.dupCounts[i] == 0 || text.size() < 2 || !occursIn(targets, text)) {
                return "pathway reuses " + shown(text) + " " + std::to_string(path.dupCounts[i]) + " times";
            }
            saving += path.dupCounts[i] * (text.size() - 1);
            reuses.emplace_back(text, path.dupCounts[i]);
        }
        std::sort(reuses.begin(), reuses.end());
        for (std::size_t i = 1; i < reuses.size(); ++i) {
            if (reuses[i].first == reuses[i - 1].first)
                return "pathway lists " + shown(reuses[i].first) + " twice";
        }
        if (std::find(seen.begin(), seen.end(), reuses) != seen.end()) return "two equivalent pathways kept";
        seen.push_back(std::move(reuses));
        if (saving > upper || path.assemblyIndex != upper - saving)
            return "pathway index is not bound less saving";
        if (path.assemblyIndex != paths.front().assemblyIndex) return "pathways carry different indexes";
        if (path.assemblyIndex < lowerBound(record)) return "pathway index below the lower bound";
        if (std::string why = checkPlan(targets, onTargets(path.plan, targets), path.assemblyIndex);
            !why.empty()) {
            return "pathway plan: " + why;
        }
    }
    return {};
}

// Why the plan does not build the targets from single bytes, or an empty string.
std::string planProblem(const std::vector<std::string>& targets, const PLAN& plan) {
    // Joins are checked in order. Each join splits [start,end) of a target at split, and a part of
    // two or more bytes must already be built by an earlier join, since single bytes are free. For
    // "abab", join (0,1,2) builds "ab", then (0,2,4) uses "ab" twice and builds "abab". Finally
    // every target of two or more bytes must have been built.
    std::set<std::string> built;
    for (const JOIN& j : plan) {
        if (j.target >= targets.size() || !(j.start < j.split && j.split < j.end) ||
            j.end > targets[j.target].size())
            return "a join lies outside its target";
        const std::string& t = targets[j.target];
        for (const std::string& part :
             {t.substr(j.start, j.split - j.start), t.substr(j.split, j.end - j.split)}) {
            if (part.size() >= 2 && built.count(part) == 0) return "a join uses " + shown(part) + " unbuilt";
        }
        built.insert(t.substr(j.start, j.end - j.start));
    }
    for (const std::string& t : targets) {
        if (t.size() >= 2 && built.count(t) == 0) return "the plan never builds " + shown(t);
    }
    return {};
}

bool sameUnits(const std::vector<FILTERED_UNIT>& a, const std::vector<FILTERED_UNIT>& b) {
    // The four-iterator form also fails on lists of different lengths; order matters.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const FILTERED_UNIT& x, const FILTERED_UNIT& y) {
                          return x.dupStr == y.dupStr && x.cuts == y.cuts && x.dupStart == y.dupStart &&
                                 x.dupEnd == y.dupEnd;
                      });
}

}  // namespace

// The first two bytes form the seed, low byte first. Each target then takes one length byte modulo
// kMaxTargetBytes+1, clipped to the bytes left and to the total budget. Empty targets can occur,
// and an input of two bytes or fewer gives no targets at all.
FuzzCase decodeCase(const std::uint8_t* data, std::size_t size) {
    FuzzCase c;
    std::size_t pos = 0;
    for (; pos < 2 && pos < size; ++pos) c.seed |= static_cast<std::uint64_t>(data[pos]) << (8 * pos);
    std::size_t total = 0;
    while (pos < size && c.targets.size() < kMaxTargets && total < kMaxTotalBytes) {
        std::size_t len = data[pos++] % (kMaxTargetBytes + 1);
        len = std::min({len, size - pos, kMaxTotalBytes - total});
        c.targets.emplace_back(reinterpret_cast<const char*>(data + pos), len);
        pos += len;
        total += len;
    }
    return c;
}

std::string reportProblem(const std::vector<std::string>& targets, const std::vector<std::string>& lines,
                          std::uint64_t& index) {
    std::vector<std::string> strings = targets;
    const std::uint64_t upper = upperBound(RNA(strings));
    if (lines.empty()) return "no line";
    // rfind with position 0 tests only whether the line starts with the prefix.
    if (lines.front().rfind(kNoPathway, 0) == 0) {
        index = upper;
        if (lines != std::vector<std::string>{kNoPathway + std::to_string(upper)}) {
            return "no-pathway report " + shown(lines.front()) + " is not the single line with the bound";
        }
        return {};
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::vector<Reading> readings = readPathwayLine(lines[k]);
        if (readings.empty()) return "line " + shown(lines[k]) + " is not a pathway line";
        std::string why;
        const auto fits = std::find_if(readings.begin(), readings.end(), [&](const Reading& r) {
            why = readingProblem(r, k + 1, targets, upper);
            return why.empty();
        });
        if (fits == readings.end()) return "line " + shown(lines[k]) + ": " + why;
        if (k == 0) index = fits->index;
        if (fits->index != index) return "line " + shown(lines[k]) + " carries another index";
    }
    return {};
}

std::string checkCase(const FuzzCase& c) {
    const std::string where = " for " + shown(c.targets) + " seed " + std::to_string(c.seed);
    std::vector<std::string> strings = c.targets;
    const RNA record(strings);
    // The record is checked before anything that relies on its bounds.
    if (std::string why = recordProblem(record, c.targets); !why.empty()) return why + where;

    // The filter's lists, found from pairs of equal substrings, must be the walk's, unit for unit.
    RunContext direct;
    direct.seeds.runSeed = c.seed;
    // A copy, so the two contexts differ only in the filter way.
    RunContext walked = direct;
    walked.tuning.filterWay = FilterWay::reference;
    if (!sameUnits(filter(record, direct), filter(record, walked)))
        return "filter lists differ by way" + where;

    RunContext searchCtx;
    searchCtx.seeds.runSeed = c.seed;
    // Copied before the search so that any change it makes to the record can be detected
    // afterwards.
    const RNA before = record;
    const SearchResult found =
        depthFirstSearch(record, kCacheCapacity, kCacheBatch, kCacheShortLen, searchCtx);
    // No stop hook or budget is set, so an incomplete result is itself a finding.
    if (!found.complete) return "search stopped without being asked" + where;
    if (record.seq != before.seq || record.starts != before.starts || record.startOf != before.startOf ||
        record.endOf != before.endOf) {
        return "search changed the record" + where;
    }
    if (std::string why = pathsProblem(record, c.targets, found.paths); !why.empty()) return why + where;

    RunContext driverCtx;
    driverCtx.seeds.runSeed = c.seed;
    std::vector<std::string> callerCopy = c.targets;
    // The driver gets its own copy of the targets and must leave that copy sorted.
    const std::vector<std::string> lines = motifloom(callerCopy, driverCtx);
    if (!std::is_sorted(callerCopy.begin(), callerCopy.end())) return "driver left its copy unsorted" + where;
    std::uint64_t index = 0;
    if (std::string why = reportProblem(c.targets, lines, index); !why.empty()) return why + where;
    // One line per pathway, or the single no-pathway line when the search kept none.
    if (lines.size() != std::max<std::size_t>(found.paths.size(), 1)) {
        return "the same seed gave " + std::to_string(lines.size()) + " lines and " +
               std::to_string(found.paths.size()) + " pathways" + where;
    }
    const std::uint64_t searched =
        found.paths.empty() ? upperBound(record) : found.paths.front().assemblyIndex;
    if (index != searched) return "report index differs from the search's" + where;

    RunContext engineCtx;
    engineCtx.seeds.runSeed = c.seed;  // of the pathway search, which takes a turn after every call
    engineCtx.tuning.searchSlice = 0;
    const INDEX_RESULT engine = indexEngine(c.targets, engineCtx);
    if (!engine.optimal || engine.index != searched) {
        return "the index engine gives " + std::to_string(engine.index) +
               (engine.optimal ? "" : " unproven") + ", the search " + std::to_string(searched) + where;
    }
    // Each join in the plan is one step of the index, so the plan's size must equal the index.
    if (engine.plan.size() != engine.index) return "the index engine's plan is not its index" + where;
    if (std::string why = planProblem(c.targets, engine.plan); !why.empty()) return why + where;

    // The exact oracle runs only on records of at most kOracleBytes, and the driver's index must
    // match it.
    if (record.seq.size() <= kOracleBytes) {
        const std::uint64_t exact = testing::exactAssemblyIndex(c.targets);
        if (index != exact) {
            return "index " + std::to_string(index) + " but the exact index is " + std::to_string(exact) +
                   where;
        }
    }
    return {};
}

}  // namespace motifloom::fuzzing
