// The two registers of the SoC's 16550-style UART that the console uses.
// Shared with the emulated board, which models the same two.
#pragma once

#include <cstdint>

namespace uart {

// Register block in the uncached kernel segment; 16550 register n lies at
// base + 4 * n, and the 8-bit register sits in bits 0..7 of its word.
inline constexpr std::uint32_t base = 0xB8020000;
inline constexpr std::uint32_t register_stride = 4;

// Transmit holding register (register 0, write side): takes the byte to send.
inline constexpr std::uint32_t thr_offset = 0x00;
// Line status register (register 5).
inline constexpr std::uint32_t lsr_offset = 0x14;
static_assert(lsr_offset == 5 * register_stride);

inline constexpr std::uint32_t thr = base + thr_offset;
inline constexpr std::uint32_t lsr = base + lsr_offset;

// LSR bit 5: set while the transmit holding register is empty. The only
// bit the console ever tests.
inline constexpr std::uint32_t LSR_THR_EMPTY = 0x20;
// LSR bit 6: set while the transmitter is empty too (THR and shift register).
// The console never tests it; the emulated board reports it with bit 5.
inline constexpr std::uint32_t LSR_TRANSMITTER_EMPTY = 0x40;

}  // namespace uart
