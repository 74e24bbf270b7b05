// The few MIPS32 encodings the board needs: to write its own instructions
// (set-up before the entry, CP0 read-back) and to recognise the guest's
// cache, sync, load and store instructions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mips {

inline constexpr std::uint32_t instruction_bytes = 4;

inline constexpr unsigned k0 = 26;
inline constexpr unsigned cp0_badvaddr = 8;
inline constexpr unsigned cp0_status = 12;
inline constexpr unsigned cp0_config = 16;

inline constexpr std::uint32_t ehb = 0x000000c0;
inline constexpr std::uint32_t wait = 0x42000020;
inline constexpr std::uint32_t nop = 0;

constexpr std::uint32_t mfc0(unsigned rt, unsigned rd, unsigned sel = 0) {
    return 0x40000000u | rt << 16 | rd << 11 | sel;
}
constexpr std::uint32_t mtc0(unsigned rt, unsigned rd, unsigned sel = 0) {
    return 0x40800000u | rt << 16 | rd << 11 | sel;
}
constexpr std::uint32_t lui(unsigned rt, std::uint32_t imm) { return 0x3c000000u | rt << 16 | (imm & 0xffff); }
constexpr std::uint32_t ori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return 0x34000000u | rs << 21 | rt << 16 | (imm & 0xffff);
}
constexpr std::uint32_t sll(unsigned rd, unsigned rt, unsigned sa) { return rt << 16 | rd << 11 | sa << 6; }
constexpr std::uint32_t srl(unsigned rd, unsigned rt, unsigned sa) { return rt << 16 | rd << 11 | sa << 6 | 2; }

constexpr unsigned opcode(std::uint32_t w) { return w >> 26; }
constexpr unsigned rs(std::uint32_t w) { return (w >> 21) & 31; }
constexpr unsigned rt(std::uint32_t w) { return (w >> 16) & 31; }
constexpr std::uint32_t offset(std::uint32_t w) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w & 0xffff)));
}

inline constexpr unsigned opcode_cache = 0x2f;
constexpr bool is_cache(std::uint32_t w) { return opcode(w) == opcode_cache; }
// sync with any stype (bits 10..6).
constexpr bool is_sync(std::uint32_t w) { return (w & 0xfffff83f) == 0x0000000f; }

// Bytes a load or store instruction accesses from its effective address
// (base register rs + offset); 0 for every other instruction.
constexpr unsigned access_width(std::uint32_t w) {
    switch (opcode(w)) {
    case 0x20: case 0x24: case 0x28: return 1;             // lb lbu sb
    case 0x21: case 0x25: case 0x29: return 2;             // lh lhu sh
    case 0x22: case 0x26: case 0x2a: case 0x2e: return 4;  // lwl lwr swl swr
    case 0x23: case 0x2b: case 0x30: case 0x38: return 4;  // lw sw ll sc
    default: return 0;
    }
}

inline std::vector<std::uint8_t> to_bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 4);
    for (std::uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
    return bytes;
}

// The big-endian word in b[0..3].
constexpr std::uint32_t word_from_bytes(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

inline std::string hex(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace mips
