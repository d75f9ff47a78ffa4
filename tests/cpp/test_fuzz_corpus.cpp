/*
 * Runs every committed fuzz input, read in file-name order, through checkCase or checkSearchCase,
 * where an empty problem string means the input passed. Fixed byte strings check that
 * decodeSearchCase and decodeCase expand shapes, read headers and keep within the caps. Hand-built
 * report lines check that reportProblem accepts true pathway reports and rejects each kind of
 * false one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "search_check.h"

namespace motifloom::fuzzing {
namespace {

// Each file of the folder, in name order, and its bytes.
std::vector<std::pair<std::string, std::string>> corpusOf(const char* folder) {
    std::vector<std::filesystem::path> files;
    // Only regular files count, so subfolders are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no specified order, so sorting by path keeps the runs and their
    // failure messages in the same order.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& file : files) {
        // Binary mode reads the bytes without any newline translation, and the istreambuf_iterator
        // pair copies the whole file, zero bytes included.
        std::ifstream in(file, std::ios::binary);
        out.emplace_back(file.filename().string(),
                         std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    return out;
}

// Views the string's bytes as unsigned; the pointer lives only as long as the string does.
const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(FuzzCorpus, EveryCommittedInputPassesTheFuzzChecks) {
    const auto corpus = corpusOf(MOTIFLOOM_FUZZ_CORPUS);
    // An empty or missing corpus folder fails here, so an empty loop cannot pass unnoticed.
    ASSERT_FALSE(corpus.empty()) << "no corpus in " << MOTIFLOOM_FUZZ_CORPUS;
    for (const auto& [name, bytes] : corpus)
        EXPECT_EQ(checkCase(decodeCase(bytesOf(bytes), bytes.size())), "") << name;
}

TEST(FuzzCorpus, EveryCommittedSearchInputPassesTheSearchChecks) {
    const auto corpus = corpusOf(MOTIFLOOM_SEARCH_CORPUS);
    ASSERT_FALSE(corpus.empty()) << "no corpus in " << MOTIFLOOM_SEARCH_CORPUS;
    for (const auto& [name, bytes] : corpus)
        EXPECT_EQ(checkSearchCase(decodeSearchCase(bytesOf(bytes), bytes.size())), "") << name;
}

struct ShapeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> targets;
    std::uint64_t memory;  // UINT64_MAX: any but the default
};

class FuzzSearchDecode : public ::testing::TestWithParam<ShapeCase> {};

// The shapes the fuzzer grows its texts from, each byte of the header read as documented; a
// header cut short reads as zeros.
TEST_P(FuzzSearchDecode, ExpandsItsShapeAndReadsItsHeader) {
    const ShapeCase& c = GetParam();
    const SearchCase decoded = decodeSearchCase(bytesOf(c.bytes), c.bytes.size());
    EXPECT_EQ(decoded.targets, c.targets);
    EXPECT_GT(decoded.work, 0u);
    // UINT64_MAX marks a case where any non-zero memory is accepted.
    if (c.memory == UINT64_MAX) {
        EXPECT_NE(decoded.memory, 0u);
    } else {
        EXPECT_EQ(decoded.memory, c.memory);
    }
}

// In every case the body follows a six-byte header; the empty input still decodes to one empty
// target and a memory of 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FuzzSearchDecode,
    ::testing::Values(ShapeCase{"empty", "", {""}, 0},
                      ShapeCase{"raw",
                                std::string("\x01\x02\x00\x00\x00\x00"
                                            "abc",
                                            9),
                                {"abc"},
                                0},
                      // Two pairs of a byte and its run's length, less one; the last byte has no pair.
                      ShapeCase{"runs", std::string("\x00\x00\x00\x00\x02\x00x\x02y\x40z", 11), {"xxxy"}, 0},
                      // The body once and then once more, with at most two bytes changed to others of it.
                      ShapeCase{"near_repeats",
                                std::string("\x00\x00\x00\x00\x01\x01"
                                            "aa",
                                            8),
                                {"aaaa"},
                                0},
                      // Words of two bytes from a one-word body, to 16 bytes.
                      ShapeCase{"short_repeats",
                                std::string("\x00\x00\x00\x00\x03\x00\x04x", 8),
                                {std::string("\x04x\x04x\x04x\x04x\x04x\x04x\x04x\x04x", 16)},
                                0},
                      ShapeCase{"capped",
                                std::string("\x00\x00\x00\xc0\x00\x00"
                                            "ab",
                                            8),
                                {"ab"},
                                UINT64_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

// However the text is cut into targets, they lay it out whole; the shapes stay within the cap.
TEST(FuzzSearchDecode, CutsTheTextIntoItsTargetsAndCapsIt) {
    std::string bytes("\x05\x00\x00\x00\x0d\xff", 6);  // near-repeats, four targets, 256 copies
    bytes += "abcdefghijklmnop";
    const SearchCase c = decodeSearchCase(bytesOf(bytes), bytes.size());
    EXPECT_EQ(c.seed, 5u);
    ASSERT_EQ(c.targets.size(), 4u);
    std::string whole;
    for (const std::string& t : c.targets) whole += t;
    // The four targets together reach exactly kMaxSearchBytes, so the 256 copies were cut at the
    // cap.
    EXPECT_EQ(whole.size(), kMaxSearchBytes);
    EXPECT_EQ(whole.compare(0, 16, "abcdefghijklmnop"), 0);
}

TEST(FuzzDecode, KeepsEveryByteAndCapsTheSize) {
    const std::uint8_t data[] = {0x34, 0x12, 3, 0, 0xff, 'a', 13, 'b', 'c'};
    // The first two bytes give the seed low byte first: 0x34 then 0x12 make 0x1234. The length
    // byte 3 then takes the three bytes 0, 0xff and 'a'.
    const FuzzCase c = decodeCase(data, sizeof data);
    EXPECT_EQ(c.seed, 0x1234U);
    // Lengths wrap at one more than the cap: 13 reads as 0, 'b' as 7 (cut short by the end).
    EXPECT_EQ(c.targets, (std::vector<std::string>{std::string("\0\xff"
                                                               "a",
                                                               3),
                                                   "", "c"}));

    // Two hundred bytes of 12 would ask for more than the caps allow; the count of targets stays
    // within kMaxTargets and their bytes sum to exactly kMaxTotalBytes.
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
    // index is only an out-parameter here; only whether a problem was reported is compared.
    const std::string problem = reportProblem(c.targets, c.lines, index);
    EXPECT_EQ(problem.empty(), c.fine) << problem;
}

// Line templates: kNone still needs its bound appended, and kAbra reports ABRACADABRA built in 7
// joins with ABRA reused once.
const std::string kNone = "  --- No pathway found ---  . Assembly Index = ";
const std::string kAbra = "Pathway 1 --- Assembly Index = 7 --- 1 * ABRA --- ";

// For no_pathway_bound, "ABC" and "DE" need 2 + 1 = 3 joins without reuse, so bound 3 is accepted,
// 4 is rejected, and a second line after it is rejected.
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
