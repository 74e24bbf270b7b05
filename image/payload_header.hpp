// The 13-byte header of the payload (the .lzma format) in front of the LZMA
// stream: the properties byte, the dictionary size (32 bits) and the
// uncompressed size (64 bits), both little-endian. The main sequence reads
// it; the joining step writes and checks it. Freestanding: <cstdint>,
// constexpr and the plain macro of payload_header.h (the size, which the
// link script checks as well).
#pragma once

#include <cstdint>

#include "payload_header.h"

namespace payload_header {

inline constexpr std::uint32_t properties_offset = 0;
inline constexpr std::uint32_t dictionary_size_offset = 1;
inline constexpr std::uint32_t dictionary_size_bytes = 4;
// The properties byte and the dictionary size, read as one block.
inline constexpr std::uint32_t properties_block_size = dictionary_size_offset + dictionary_size_bytes;
inline constexpr std::uint32_t uncompressed_size_offset = properties_block_size;
// The 64-bit size is two 32-bit halves, the low one first.
inline constexpr std::uint32_t size_half_bytes = 4;
inline constexpr std::uint32_t uncompressed_size_bytes = 2 * size_half_bytes;
inline constexpr std::uint32_t size = PAYLOAD_HEADER_SIZE;
static_assert(uncompressed_size_offset + uncompressed_size_bytes == size, "the fields fill the header");

// properties = (pb * 5 + lp) * 9 + lc, with lc < 9, lp < 5, pb < 5.
inline constexpr std::uint32_t lc_limit = 9, lp_limit = 5, pb_limit = 5;
inline constexpr std::uint32_t literal_pos_bits_step = lc_limit;             // one lp step: 9
inline constexpr std::uint32_t pos_bits_step = lc_limit * lp_limit;          // one pb step: 45
inline constexpr std::uint32_t first_invalid_properties = pos_bits_step * pb_limit;  // 225
static_assert(literal_pos_bits_step == 9 && pos_bits_step == 45 && first_invalid_properties == 225);

constexpr std::uint32_t properties_byte(std::uint32_t lc, std::uint32_t lp, std::uint32_t pb) {
    return pb * pos_bits_step + lp * literal_pos_bits_step + lc;
}
constexpr std::uint32_t lc_of(std::uint32_t properties) { return properties % literal_pos_bits_step; }
constexpr std::uint32_t lp_of(std::uint32_t properties) {
    return properties % pos_bits_step / literal_pos_bits_step;
}
constexpr std::uint32_t pb_of(std::uint32_t properties) { return properties / pos_bits_step; }
static_assert(properties_byte(3, 0, 2) == 0x5d && properties_byte(1, 2, 2) == 0x6d);
static_assert(lc_of(0x6d) == 1 && lp_of(0x6d) == 2 && pb_of(0x6d) == 2);

}  // namespace payload_header
