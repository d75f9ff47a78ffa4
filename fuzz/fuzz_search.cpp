// libFuzzer entry: every input is a case of the pathway search, checked move by move (see search_check.h).
#include <cstdio>
#include <cstdlib>

#include "search_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        motifloom::fuzzing::checkSearchCase(motifloom::fuzzing::decodeSearchCase(data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
