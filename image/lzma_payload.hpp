// The payload: a file in the .lzma format (13-byte header, then one LZMA
// stream), stored byte for byte as the last block of the raw image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "payload_header.hpp"

namespace payload {

inline constexpr std::size_t header_size = payload_header::size;
// Every properties byte from here on names no lc/lp/pb.
inline constexpr std::uint32_t first_invalid_properties = payload_header::first_invalid_properties;
inline constexpr std::uint64_t size_unknown = ~std::uint64_t{0};

// What the joining step compresses with: lc 1, lp 2, pb 2, 8 MiB dictionary.
inline constexpr std::uint32_t kernel_lc = 1, kernel_lp = 2, kernel_pb = 2;
inline constexpr std::uint32_t kernel_dictionary_size = 8u << 20;

struct Header {
    std::uint8_t properties;
    std::uint32_t dictionary_size;
    std::uint64_t uncompressed_size;
    std::uint32_t lc() const { return payload_header::lc_of(properties); }
    std::uint32_t lp() const { return payload_header::lp_of(properties); }
    std::uint32_t pb() const { return payload_header::pb_of(properties); }
};

// A byte count as the messages write it: 15,931,317.
std::string with_commas(std::uint64_t n);

// Reads the header of a .lzma file that holds at least header_size bytes.
Header read_header(std::span<const std::uint8_t> file);

std::vector<std::uint8_t> make_header(const Header& header);

// Refuses, with a message a user can act on (std::runtime_error), a .lzma
// file that the loader cannot unpack safely: shorter than its header, a
// properties byte of 225 or more, or a size whose low 32 bits do not fit
// below the link base (the all-ones "size unknown" value among them).
void check_payload(std::span<const std::uint8_t> file);

// Compresses a raw kernel into a .lzma file with the kernel's real size in
// the header and no end marker, and checks that liblzma decodes it back to
// the kernel. Refuses an empty kernel and one that does not fit below the
// link base.
std::vector<std::uint8_t> compress_kernel(std::span<const std::uint8_t> kernel);

// liblzma's decoding of a complete .lzma file (header size honoured).
// Throws std::runtime_error when liblzma refuses it.
std::vector<std::uint8_t> decode_with_liblzma(std::span<const std::uint8_t> file);

}  // namespace payload
