// The .lzma test files of the xz project (tests/decoder/data, README.md
// there): header size, end marker and what this decoder's rules give for
// each: an end marker before the stated size is success here, bytes after
// the last one taken are ignored, and the all-ones size unpacks under the
// output bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decoder_harness.hpp"
#include "scratch_dir.hpp"

namespace lzma_test {
namespace {

constexpr std::size_t header_size = 13;
// A small room, so that the all-ones size stays a small allocation.
constexpr std::uint32_t small_room = 4096;

struct XzFileCase {
    const char* file;
    LzmaResult result;
    const char* output;
};

TEST(LzmaXzFiles, TableOfOutcomes) {
    const std::filesystem::path dir = LZMA_SAMPLE_DIR;
    const XzFileCase cases[] = {
        {"good-known_size-without_eopm.lzma", LzmaResult::success, "Hello\nWorld!\n"},
        {"good-known_size-with_eopm.lzma", LzmaResult::success, "Hello\nWorld!\n"},
        {"good-unknown_size-with_eopm.lzma", LzmaResult::success, "Hello\nWorld!\n"},
        {"bad-unknown_size-without_eopm.lzma", LzmaResult::data_error, "Hello\nWorld!\n"},
        {"bad-too_big_size-with_eopm.lzma", LzmaResult::success, "Hello\nWorld!\n"},
        {"bad-too_small_size-without_eopm-1.lzma", LzmaResult::success, "Hello\nWorld!"},
        {"bad-too_small_size-without_eopm-2.lzma", LzmaResult::success, "Hel"},
        {"bad-too_small_size-without_eopm-3.lzma", LzmaResult::success, "Hello\nYel"},
    };
    for (const XzFileCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> file = test_support::read_file(dir / c.file);
        ASSERT_GT(file.size(), header_size);
        std::uint32_t properties = file[0];
        ASSERT_LT(properties, 225u);
        const Properties p{properties % 9, properties / 9 % 5, properties / 45};
        // The low 32 bits of the 64-bit size, as the loader keeps them.
        const std::uint32_t kernel_size = file[5] | file[6] << 8 | file[7] << 16 | std::uint32_t{file[8]} << 24;
        const std::vector<std::uint8_t> stream(file.begin() + header_size, file.end());

        const DecodeRun run = run_decoder(p, stream, kernel_size, small_room);
        EXPECT_EQ(run.result, c.result);
        const std::string output(run.output.begin(), run.output.begin() + run.out_pos);
        if (c.result == LzmaResult::success) {
            EXPECT_EQ(output, c.output);
        } else {
            // The data error leaves what was written before it.
            EXPECT_EQ(output.substr(0, std::string(c.output).size()), c.output);
        }
    }
}

}  // namespace
}  // namespace lzma_test
