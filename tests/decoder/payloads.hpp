// Payloads of the kinds a kernel image holds, made reproducibly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lzma_test {

// English-like text from a fixed word list.
std::vector<std::uint8_t> text_payload(std::size_t size, std::uint32_t seed = 1);
std::vector<std::uint8_t> zero_payload(std::size_t size);
std::vector<std::uint8_t> random_payload(std::size_t size, std::uint32_t seed = 1);
// Big-endian MIPS code: the first bytes of a shared object of the cross
// toolchain's C library; nothing when no such file is installed.
std::optional<std::vector<std::uint8_t>> mips_code_payload(std::size_t size);

}  // namespace lzma_test
