#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "main_PLAN.h"

namespace motifloom::testing {

// Replays a plan from single bytes: every part longer than a byte must have been built by an
// earlier join, and in the end every target of two bytes or more must have been built.
inline ::testing::AssertionResult replays(const std::vector<std::string>& targets, const PLAN& plan) {
    std::set<std::string> built;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const JOIN& j = plan[k];
        if (j.target >= targets.size() || !(j.start < j.split && j.split < j.end) ||
            j.end > targets[j.target].size())
            return ::testing::AssertionFailure() << "join " << k << " lies outside its target";
        const std::string& t = targets[j.target];
        for (const std::string& part :
             {t.substr(j.start, j.split - j.start), t.substr(j.split, j.end - j.split)}) {
            if (part.size() >= 2 && built.count(part) == 0)
                return ::testing::AssertionFailure() << "join " << k << " uses \"" << part << "\" unbuilt";
        }
        built.insert(t.substr(j.start, j.end - j.start));
    }
    for (const std::string& t : targets) {
        if (t.size() >= 2 && built.count(t) == 0)
            return ::testing::AssertionFailure() << "target \"" << t << "\" never built";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace motifloom::testing
