// Cache maintenance by address over fixed 32-byte lines; the cache
// geometry is never read.
#pragma once

#include <cstdint>

#include "cache_ops.h"
#include "memory_map.hpp"

// Writes back and invalidates the data cache line, then invalidates the
// instruction cache line, for every line from first_line to last_line,
// both included, ascending. Both are line addresses (low five bits clear).
inline void clean_cache_lines(std::uint32_t first_line, std::uint32_t last_line) {
    constexpr std::uint32_t line = memory_map::cache_line_size;
    // Tested at the bottom: one line at least. The kernel region ends below
    // the link base, so the line after the last one never wraps.
    const std::uint32_t stop_line = last_line + line;
    std::uint32_t address = first_line;
    do {
        asm volatile("cache %1, 0(%0)\n\t"
                     "cache %2, 0(%0)"
                     : : "r"(address), "i"(HIT_WRITEBACK_INV_D), "i"(HIT_INVALIDATE_I) : "memory");
        address += line;
    } while (address != stop_line);
}
