// libFuzzer entry: every input is a small request, checked end to end (see check.h).
#include <cstdio>
#include <cstdlib>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = motifloom::fuzzing::checkCase(motifloom::fuzzing::decodeCase(data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
