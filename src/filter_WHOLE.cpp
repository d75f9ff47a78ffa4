/*
 * Looks for two whole segments of a record with equal text, trying every pair in order and
 * reporting the first match.
 */
#include "filter_WHOLE.h"

namespace motifloom {

namespace {

std::uint64_t segmentEnd(const RNA& record, std::size_t k) {
    // A segment ends one byte before the next one starts; the last ends at the end of the
    // sequence.
    return (k + 1 < record.starts.size() ? record.starts[k + 1] : record.seq.size()) - 1;
}

}  // namespace

bool findWholeDuplicate(const RNA& record, FILTERED_UNIT& unit) {
    const std::size_t count = record.starts.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t si = record.starts[i];
        const std::uint64_t len = segmentEnd(record, i) - si + 1;
        for (std::size_t j = i + 1; j < count; ++j) {
            const std::uint64_t sj = record.starts[j];
            if (segmentEnd(record, j) - sj + 1 != len) continue;
            // The earlier segment of the first matching pair is reported, with only its text and
            // span set. `unit` is untouched when nothing matches.
            if (record.seq.compare(si, len, record.seq, sj, len) != 0) continue;
            unit.dupStr = record.seq.substr(si, len);
            unit.dupStart = si;
            unit.dupEnd = si + len - 1;
            return true;
        }
    }
    return false;
}

}  // namespace motifloom
