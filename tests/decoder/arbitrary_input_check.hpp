// One check of the decoder on arbitrary bytes, shared by the randomised
// host test and the libFuzzer target. The input is read as
//   byte 0      properties byte, taken modulo 225
//   bytes 1-4   kernel_size, little-endian
//   bytes 5-6   output room, little-endian
//   byte 7      bit 0: kernel_size taken modulo 65536
//   bytes 8...  the stream
// The decoder runs on exactly sized buffers (AddressSanitizer reports a
// read at or past the input limit or a write at or past the bound); where
// liblzma accepts the stream under the same size, the outputs must agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lzma_test {

inline constexpr std::size_t arbitrary_input_header = 8;

// Empty when every check holds, else what failed.
std::string check_arbitrary_input(const std::uint8_t* data, std::size_t size);

}  // namespace lzma_test
