#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RNA.h"
#include "filter.h"

namespace motifloom::testing {

inline RNA recordOf(std::vector<std::string> strings) { return RNA(strings); }

// Random targets over the first `letters` bytes of "abcd".
inline std::vector<std::string> randomTargets(std::mt19937& gen, int count, int maxLen, int letters) {
    std::vector<std::string> targets(count);
    for (auto& t : targets) {
        t.resize(gen() % (maxLen + 1));
        for (auto& c : t) c = static_cast<char>('a' + gen() % letters);
    }
    return targets;
}

// The texts of the segments described by a pair of bound tables, in text order.
inline std::vector<std::string> segmentTexts(const std::string& seq,
                                             const std::vector<std::uint64_t>& endOf) {
    std::vector<std::string> texts;
    for (std::uint64_t q = 0; q < seq.size(); q = endOf[q] + 1)
        texts.push_back(seq.substr(q, endOf[q] - q + 1));
    return texts;
}

// A unit fits its record when its text is the occurrence, its cuts are distinct candidates,
// and after the cuts the occurrence is one segment with an equal partner.
inline ::testing::AssertionResult unitFits(const RNA& rna, const FILTERED_UNIT& unit) {
    if (unit.dupEnd < unit.dupStart || unit.dupEnd >= rna.seq.size() || unit.dupStr.size() < 2 ||
        rna.seq.substr(unit.dupStart, unit.dupEnd - unit.dupStart + 1) != unit.dupStr) {
        return ::testing::AssertionFailure() << "text is not the occurrence: " << unit.dupStr;
    }
    std::vector<std::uint64_t> startOf = rna.startOf;
    std::vector<std::uint64_t> endOf = rna.endOf;
    for (std::size_t k = 0; k < unit.cuts.size(); ++k) {
        const std::uint64_t p = unit.cuts[k];
        if (p >= rna.seq.size() || rna.endOf[p] - rna.startOf[p] < 2 || p == rna.endOf[p]) {
            return ::testing::AssertionFailure() << "cut " << p << " is not a candidate";
        }
        for (std::size_t j = 0; j < k; ++j) {
            if (unit.cuts[j] == p) return ::testing::AssertionFailure() << "cut " << p << " repeated";
        }
        cutAt(startOf, endOf, p);
    }
    if (startOf[unit.dupStart] != unit.dupStart || endOf[unit.dupStart] != unit.dupEnd) {
        return ::testing::AssertionFailure() << "occurrence is not one segment";
    }
    for (std::uint64_t q = 0; q < rna.seq.size(); q = endOf[q] + 1) {
        if (q != unit.dupStart && rna.seq.substr(q, endOf[q] - q + 1) == unit.dupStr) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "no other segment equals " << unit.dupStr;
}

}  // namespace motifloom::testing
