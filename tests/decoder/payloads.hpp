// Payloads of the kinds a kernel image holds, made reproducibly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzma_test {

// English-like text from a fixed word list.
std::vector<std::uint8_t> text_payload(std::size_t size, std::uint32_t seed = 1);
std::vector<std::uint8_t> zero_payload(std::size_t size);
std::vector<std::uint8_t> random_payload(std::size_t size, std::uint32_t seed = 1);
// Big-endian MIPS code: the first bytes of the cross toolchain's libc.so.6.
// Throws std::runtime_error naming the package when it is not installed.
std::vector<std::uint8_t> mips_code_payload(std::size_t size);

}  // namespace lzma_test
