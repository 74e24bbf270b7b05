// The one result of unpacking an LZMA stream.
#pragma once

#include <cstdint>

enum class LzmaResult : std::uint32_t {
    // The stream decoded up to kernel_size bytes, or up to an end marker
    // that came first, and every byte that decoding needed was there.
    success = 0,
    // The stream ran out, a distance pointed before the first byte, or the
    // output would have needed a byte beyond its room. Decoding stopped at
    // once; what was written before stays.
    data_error = 1,
};
