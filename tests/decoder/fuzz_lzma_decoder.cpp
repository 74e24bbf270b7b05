// libFuzzer target: arbitrary bytes and sizes through the decoder core
// (input layout in arbitrary_input_check.hpp). Built with clang++ and
// -fsanitize=fuzzer,address,undefined.
#include <cstdio>
#include <cstdlib>

#include "arbitrary_input_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = lzma_test::check_arbitrary_input(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "decoder check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
