/*
 * Builds decoder test inputs that repeat exactly from run to run. The text and random kinds draw
 * straight from std::mt19937, whose sequence the C++ standard fixes, so a size and a seed settle
 * each byte. The code kind depends on the installed library instead.
 */
#include "payloads.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace lzma_test {

std::vector<std::uint8_t> text_payload(std::size_t size, std::uint32_t seed) {
    static constexpr std::array<const char*, 16> words = {
        "the ",   "kernel ", "loader ", "unpacks ", "into ", "memory ", "at ",     "boot, ",
        "then ",  "jumps ",  "to ",     "its ",     "first ", "byte. ", "cache\n", "line ",
    };
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    while (out.size() < size) {
        // The size test inside the loop cuts the last word short, so the result has exactly size
        // bytes; size 0 gives an empty vector.
        for (const char* c = words[rng() % words.size()]; *c != '\0' && out.size() < size; ++c) {
            out.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    return out;
}

std::vector<std::uint8_t> zero_payload(std::size_t size) { return std::vector<std::uint8_t>(size, 0); }

std::vector<std::uint8_t> random_payload(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

std::vector<std::uint8_t> mips_code_payload(std::size_t size) {
    const std::filesystem::path path = std::filesystem::path(CROSS_LIBC_DIR) / "libc.so.6";
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that could not be opened and one shorter than size both leave the stream failed, so
    // both throw here.
    if (!file || static_cast<std::size_t>(file.gcount()) != size) {
        throw std::runtime_error(path.string() + " does not hold " + std::to_string(size) +
                                 " bytes: install the Debian package libc6-mips-cross "
                                 "(scripts/install-dependencies does)");
    }
    return bytes;
}

}  // namespace lzma_test
