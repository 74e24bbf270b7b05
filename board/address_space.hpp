// The board's view of the MIPS32 kernel address space: KSEG0 (cached) and
// KSEG1 (uncached) both map the low 512 MiB; no TLB is set up.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "memory_map.hpp"
#include "mips_encoding.hpp"

namespace board {

using memory_map::kseg0_base;
inline constexpr std::uint32_t kseg1_base = 0xA0000000;
inline constexpr std::uint32_t kseg2_base = 0xC0000000;
inline constexpr std::uint32_t physical_mask = 0x1FFFFFFF;

// The emulator maps memory, and drops translated code, by pages of this size.
inline constexpr std::uint32_t page_size = 4096;

// The physical address of a KSEG0/KSEG1 address; throws for any other.
inline std::uint32_t physical(std::uint32_t address) {
    if (address < kseg0_base || address >= kseg2_base)
        throw std::invalid_argument("board: address " + mips::hex(address) +
                                    " is not in KSEG0 or KSEG1 (no TLB is set up)");
    return address & physical_mask;
}

}  // namespace board
