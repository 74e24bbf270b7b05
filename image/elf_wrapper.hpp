// The ELF wrapper the boot monitor receives: a 32-bit big-endian MIPS
// executable whose one loadable segment is the raw image at the kernel load
// address. Written byte for byte; only the size-dependent fields and the
// image itself differ from one wrapper to the next.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace elf_wrapper {

// File layout, from the image size N: header, one program header, zeros up
// to 0x1000, the image, zeros up to T = align4(0x1000 + N), then .symtab,
// .strtab, .shstrtab, two zero bytes and the section header table.
inline constexpr std::uint32_t image_offset = 0x1000;
inline constexpr std::uint32_t symtab_size = 6 * 16;
inline constexpr std::uint32_t strtab_size = 81;
inline constexpr std::uint32_t shstrtab_size = 33;
inline constexpr std::uint32_t section_headers_from_symtab = symtab_size + strtab_size + shstrtab_size + 2;
inline constexpr std::uint32_t section_header_table_size = 5 * 40;
static_assert(section_headers_from_symtab == 212);
static_assert(section_headers_from_symtab + section_header_table_size == 412);

constexpr std::uint32_t symtab_offset(std::uint32_t image_size) {
    return (image_offset + image_size + 3) & ~std::uint32_t{3};
}

std::vector<std::uint8_t> make(std::span<const std::uint8_t> raw_image);

}  // namespace elf_wrapper
