// Runs the decoder core on exactly sized heap buffers, so that
// AddressSanitizer reports any read at or past the input limit, any write
// at or past the output bound and any cell outside the model.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "lzma_decoder.hpp"

namespace lzma_test {

// A byte that the decoder never wrote: the output buffer starts filled
// with it.
inline constexpr std::uint8_t untouched = 0xA5;
// The output room used unless a test asks for another: large enough for
// every stream of these tests, small enough to allocate.
inline constexpr std::uint32_t default_room = 1u << 22;

struct Properties {
    std::uint32_t lc;
    std::uint32_t lp;
    std::uint32_t pb;
};

struct DecodeRun {
    LzmaResult result;
    std::uint32_t out_pos;
    std::uint32_t input_taken;
    std::uint32_t range;
    // The whole output buffer (min(kernel_size, room) bytes) after decoding.
    std::vector<std::uint8_t> output;
    // The model cells after decoding, when asked for (they started as
    // 0xDEADBEEF).
    std::vector<std::uint32_t> cells;

    bool succeeded() const { return result == LzmaResult::success; }
    // The first out_pos bytes, what the decoder produced.
    std::vector<std::uint8_t> produced() const {
        return {output.begin(), output.begin() + out_pos};
    }
};

DecodeRun run_decoder(Properties properties, const std::vector<std::uint8_t>& stream, std::uint32_t kernel_size,
                      std::uint32_t room = default_room, bool keep_cells = false);

}  // namespace lzma_test

// Readable results in failure messages.
inline std::ostream& operator<<(std::ostream& os, LzmaResult result) {
    return os << (result == LzmaResult::success ? "success" : "data error");
}
