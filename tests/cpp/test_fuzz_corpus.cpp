#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "check.h"

namespace motifloom::fuzzing {
namespace {

TEST(FuzzCorpus, EveryCommittedInputPassesTheFuzzChecks) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(MOTIFLOOM_FUZZ_CORPUS)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no corpus in " << MOTIFLOOM_FUZZ_CORPUS;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const FuzzCase c = decodeCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(checkCase(c), "") << file.filename();
    }
}

TEST(FuzzDecode, KeepsEveryByteAndCapsTheSize) {
    const std::uint8_t data[] = {0x34, 0x12, 3, 0, 0xff, 'a', 13, 'b', 'c'};
    const FuzzCase c = decodeCase(data, sizeof data);
    EXPECT_EQ(c.seed, 0x1234U);
    // Lengths wrap at one more than the cap: 13 reads as 0, 'b' as 7 (cut short by the end).
    EXPECT_EQ(c.targets, (std::vector<std::string>{std::string("\0\xff"
                                                               "a",
                                                               3),
                                                   "", "c"}));

    std::vector<std::uint8_t> big(200, 12);
    const FuzzCase capped = decodeCase(big.data(), big.size());
    std::size_t total = 0;
    for (const auto& t : capped.targets) total += t.size();
    EXPECT_LE(capped.targets.size(), kMaxTargets);
    EXPECT_EQ(total, kMaxTotalBytes);
}

struct ReportCase {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::string> lines;
    bool fine;
};

class FuzzReportCheck : public ::testing::TestWithParam<ReportCase> {};

// The checker is what keeps the fuzzer honest: it must accept every true report and catch each
// kind of false one.
TEST_P(FuzzReportCheck, AcceptsTrueReportsAndCatchesFalseOnes) {
    const ReportCase& c = GetParam();
    std::uint64_t index = 0;
    const std::string problem = reportProblem(c.targets, c.lines, index);
    EXPECT_EQ(problem.empty(), c.fine) << problem;
}

const std::string kNone = "  --- No pathway found ---  . Assembly Index = ";
const std::string kAbra = "Pathway 1 --- Assembly Index = 7 --- 1 * ABRA --- ";

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzReportCheck,
    ::testing::Values(
        ReportCase{"true_report", {"ABRACADABRA"}, {kAbra}, true},
        ReportCase{"second_line_false",
                   {"ABRACADABRA"},
                   {kAbra, "Pathway 2 --- Assembly Index = 7 --- 2 * ABR --- "},
                   false},
        ReportCase{"text_holding_the_separators",
                   {"a --- 1 * ba --- 1 * b"},
                   {"Pathway 1 --- Assembly Index = 11 --- 1 * a --- 1 * b --- "},
                   true},
        ReportCase{"index_is_not_bound_less_saving",
                   {"ABRACADABRA"},
                   {"Pathway 1 --- Assembly Index = 6 --- 1 * ABRA --- "},
                   false},
        ReportCase{"text_in_no_target",
                   {"ABRACADABRA"},
                   {"Pathway 1 --- Assembly Index = 7 --- 1 * ABRX --- "},
                   false},
        ReportCase{"numbered_from_two",
                   {"ABRACADABRA"},
                   {"Pathway 2 --- Assembly Index = 7 --- 1 * ABRA --- "},
                   false},
        ReportCase{
            "leading_zero", {"ABRACADABRA"}, {"Pathway 1 --- Assembly Index = 07 --- 1 * ABRA --- "}, false},
        ReportCase{
            "no_final_separator", {"ABRACADABRA"}, {"Pathway 1 --- Assembly Index = 7 --- 1 * ABRA"}, false},
        ReportCase{"indexes_differ",
                   {"ABRACADABRA", "ABAB"},
                   {"Pathway 1 --- Assembly Index = 10 --- 1 * ABRA --- ",
                    "Pathway 2 --- Assembly Index = 12 --- 1 * AB --- "},
                   false},
        ReportCase{"no_pathway_bound", {"ABC", "DE"}, {kNone + "3"}, true},
        ReportCase{"no_pathway_wrong_bound", {"ABC", "DE"}, {kNone + "4"}, false},
        ReportCase{"no_pathway_and_more", {"ABC", "DE"}, {kNone + "3", kNone + "3"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace motifloom::fuzzing
