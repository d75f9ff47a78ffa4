/*
 * These tests check COUNT, whose widen adds clauses over the input literals so that output k may
 * be false only when at most k inputs hold. Each case widens in turn, feeds the new clauses to a
 * CaDiCaL solver, and tries every input assignment under assumptions against every output. The
 * tests also check that a widening keeps the earlier outputs as a prefix and that the first one
 * stays within countLiterals.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <cadical.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "index_COUNT.h"

namespace motifloom {
namespace {

struct WideningCase {
    const char* name;
    std::size_t inputs;
    std::vector<std::size_t> widths;  // widened to each in turn
};

class CountAgainstEnumeration : public ::testing::TestWithParam<WideningCase> {};

// For every assignment of the inputs, output k may be false exactly when at most k inputs hold;
// a widening keeps every output made before, and adds no more literals than its estimate.
TEST_P(CountAgainstEnumeration, OutputsCountEveryAssignmentBeforeAndAfterWidening) {
    const WideningCase& c = GetParam();
    CLAUSES clauses;
    std::vector<int> inputs;
    // Each input is a fresh variable, so the inputs are the only literals the assignments fix.
    for (std::size_t i = 0; i < c.inputs; ++i) inputs.push_back(clauses.fresh());
    COUNT count(inputs);
    RunContext steps;
    CaDiCaL::Solver solver;
    std::vector<int> before;
    for (const std::size_t width : c.widths) {
        count.widen(width, clauses, steps);
        if (before.empty()) {
            // Only the first widening, made from no outputs, is held to the estimate.
            EXPECT_LE(clauses.lits.size(), countLiterals(c.inputs, width));
        }
        for (int l : clauses.lits) solver.add(l);
        // The solver keeps every clause added so far; clearing leaves only the next widening's
        // clauses to add.
        clauses.lits.clear();
        const std::vector<int>& out = count.outputs();
        // With 10 inputs, width 16 gives 10 outputs; with 5 inputs, widening to 3 then 1 keeps 3.
        ASSERT_EQ(out.size(), std::min(std::max(width, before.size()), c.inputs));
        ASSERT_TRUE(std::equal(before.begin(), before.end(), out.begin())) << "a widening replaced an output";
        // All 2^inputs assignments: up to 1024 with ten inputs.
        for (std::uint32_t mask = 0; mask < (1U << c.inputs); ++mask) {
            const std::size_t holding = std::bitset<32>(mask).count();
            for (std::size_t k = 0; k < out.size(); ++k) {
                for (std::size_t i = 0; i < c.inputs; ++i)
                    solver.assume((mask >> i & 1) != 0 ? inputs[i] : -inputs[i]);
                solver.assume(-out[k]);
                // 10 is CaDiCaL's satisfiable result. With three inputs holding, output 2 cannot
                // be false but output 3 can.
                EXPECT_EQ(solver.solve() == 10, holding <= k)
                    << "inputs " << std::bitset<10>(mask) << ", output " << k << ", width " << width;
            }
        }
        // Kept so the next widening is checked to leave these outputs first and unchanged.
        before = out;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, CountAgainstEnumeration,
                         ::testing::Values(WideningCase{"one_input", 1, {1, 2}},
                                           WideningCase{"two_at_once", 2, {2}},
                                           WideningCase{"odd_from_two_to_all", 7, {2, 4, 7}},
                                           WideningCase{"ten_by_doubling", 10, {1, 2, 4, 8, 16}},
                                           WideningCase{"ten_at_once", 10, {10}},
                                           WideningCase{"asked_for_less_keeps_what_it_has", 5, {3, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Count, WithoutInputsHasNoOutputs) {
    CLAUSES clauses;
    COUNT count;
    RunContext steps;
    // With no inputs, widening to 4 makes no outputs and adds no clauses.
    count.widen(4, clauses, steps);
    EXPECT_TRUE(count.outputs().empty());
    EXPECT_TRUE(clauses.lits.empty());
}

}  // namespace
}  // namespace motifloom
