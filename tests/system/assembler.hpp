// Hand assembly for the board's own tests: a program is a list of words
// built with these encoders (o32 register numbers from board::Gpr).
#pragma once

#include <cstdint>
#include <vector>

#include "board.hpp"
#include "mips_encoding.hpp"

namespace as {

using board::Gpr;
constexpr unsigned r(Gpr g) { return static_cast<unsigned>(g); }

constexpr std::uint32_t i_type(unsigned op, Gpr rs, Gpr rt, std::uint32_t imm) {
    return op << 26 | r(rs) << 21 | r(rt) << 16 | (imm & 0xffff);
}
constexpr std::uint32_t addiu(Gpr rt, Gpr rs, std::int32_t imm) {
    return i_type(0x09, rs, rt, static_cast<std::uint32_t>(imm));
}
constexpr std::uint32_t lui(Gpr rt, std::uint32_t imm) { return mips::lui(r(rt), imm); }
constexpr std::uint32_t ori(Gpr rt, Gpr rs, std::uint32_t imm) { return mips::ori(r(rt), r(rs), imm); }
constexpr std::uint32_t lw(Gpr rt, std::int32_t offset, Gpr base) {
    return i_type(0x23, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t sw(Gpr rt, std::int32_t offset, Gpr base) {
    return i_type(0x2b, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t sb(Gpr rt, std::int32_t offset, Gpr base) {
    return i_type(0x28, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t andi(Gpr rt, Gpr rs, std::uint32_t imm) { return i_type(0x0c, rs, rt, imm); }
// Branch offsets in instructions, counted from the delay slot.
constexpr std::uint32_t beq(Gpr rs, Gpr rt, std::int32_t offset) {
    return i_type(0x04, rs, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t bne(Gpr rs, Gpr rt, std::int32_t offset) {
    return i_type(0x05, rs, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t b(std::int32_t offset) { return beq(Gpr::zero, Gpr::zero, offset); }
constexpr std::uint32_t jr(Gpr rs) { return r(rs) << 21 | 0x08; }
constexpr std::uint32_t cache(std::uint32_t op, std::int32_t offset, Gpr base) {
    return mips::opcode_cache << 26 | r(base) << 21 | op << 16 | (static_cast<std::uint32_t>(offset) & 0xffff);
}
inline constexpr std::uint32_t sync_insn = 0x0000000f;
// Suffixed: `wait` and `sync` name libc functions.
inline constexpr std::uint32_t wait_insn = mips::wait;
inline constexpr std::uint32_t nop = mips::nop;

// rt = value, always two instructions.
inline void li(std::vector<std::uint32_t>& code, Gpr rt, std::uint32_t value) {
    code.push_back(lui(rt, value >> 16));
    code.push_back(ori(rt, rt, value & 0xffff));
}

}  // namespace as
