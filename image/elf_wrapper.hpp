// The ELF wrapper the boot monitor receives: a 32-bit big-endian MIPS
// executable whose one loadable segment is the raw image at the kernel load
// address. Written byte for byte; only the size-dependent fields and the
// image itself differ from one wrapper to the next.
#pragma once

#include <elf.h>

#include <cstdint>
#include <span>
#include <vector>

namespace elf_wrapper {

// File layout, from the image size N: header, one program header, zeros up
// to 0x1000 (the segment alignment, so that the file offset and the load
// address agree in their low bits), the image, zeros up to
// T = align4(0x1000 + N), then .symtab, .strtab, .shstrtab, two zero bytes
// and the section header table.
inline constexpr std::uint32_t segment_alignment = 0x1000;
inline constexpr std::uint32_t image_offset = segment_alignment;
inline constexpr std::uint32_t symtab_alignment = 4;
inline constexpr std::uint32_t symbol_count = 6;     // null, section, startup, size, start, end
inline constexpr std::uint32_t section_count = 5;    // null, .text, .symtab, .strtab, .shstrtab
inline constexpr std::uint32_t symtab_size = symbol_count * sizeof(Elf32_Sym);
// The string tables, NULs included (the literal's own final NUL is not
// part of a table).
inline constexpr char strtab_text[] =
    "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0";
inline constexpr char shstrtab_text[] = "\0.symtab\0.strtab\0.shstrtab\0.text\0";
inline constexpr std::uint32_t strtab_size = sizeof strtab_text - 1;
inline constexpr std::uint32_t shstrtab_size = sizeof shstrtab_text - 1;
// Two zero bytes keep the section header table 4-byte aligned.
inline constexpr std::uint32_t shstrtab_padding = 2;
inline constexpr std::uint32_t section_headers_from_symtab = symtab_size + strtab_size + shstrtab_size + shstrtab_padding;
inline constexpr std::uint32_t section_header_table_size = section_count * sizeof(Elf32_Shdr);
static_assert(section_headers_from_symtab % symtab_alignment == 0);
static_assert(section_headers_from_symtab == 212);
static_assert(section_headers_from_symtab + section_header_table_size == 412);

constexpr std::uint32_t symtab_offset(std::uint32_t image_size) {
    return (image_offset + image_size + symtab_alignment - 1) & ~(symtab_alignment - 1);
}

std::vector<std::uint8_t> make(std::span<const std::uint8_t> raw_image);

}  // namespace elf_wrapper
