// The board's record of guest stores over a chosen range, line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace board {

// Stores over a chosen range of KSEG0/KSEG1 addresses (compared by
// physical address), per cache line (memory_map::cache_line_size, from the
// range's start); every store elsewhere in RAM is counted as outside.
// Device stores are not tracked (see Transmit).
struct WriteTracking {
    std::uint32_t begin = 0, end = 0;               // tracked range
    std::vector<std::uint64_t> last_sequence;       // per line, 0 = never
    std::vector<std::uint64_t> first_sequence;      // per line, 0 = never
    std::uint64_t stores_inside = 0;
    std::uint64_t stores_outside = 0;
    std::optional<std::uint32_t> first_outside;     // address of the first one
    std::optional<std::uint32_t> lowest_inside;     // lowest byte written
    std::optional<std::uint32_t> highest_inside;    // highest byte written

    std::uint32_t line_address(std::size_t index) const;
    // Last store sequence in [from, to), 0 if none.
    std::uint64_t last_store_in(std::uint32_t from, std::uint32_t to) const;
    bool written(std::uint32_t from, std::uint32_t to) const;
};

}  // namespace board
