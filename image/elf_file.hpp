// A reader for 32-bit big-endian ELF files: the linked loader, the ELF
// wrapper, the demo kernel. Host code only (join-image, the board, tests).
#pragma once

#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace elf {

struct Segment {
    std::uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
    std::vector<std::uint8_t> data;  // the filesz bytes at offset
};

struct Section {
    std::string name;
    std::uint32_t type, flags, addr, offset, size, link, info, addralign, entsize;
};

struct Symbol {
    std::string name;
    std::uint32_t value, size;
    std::uint8_t info, other;
    std::uint16_t shndx;
};

struct File {
    std::uint16_t type = 0, machine = 0;
    std::uint32_t entry = 0, flags = 0;
    std::vector<Segment> segments;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;  // of the first SHT_SYMTAB, index 0 included

    std::optional<std::uint32_t> symbol(std::string_view name) const;
    // Like symbol(), but throws std::runtime_error naming the missing symbol.
    std::uint32_t require_symbol(std::string_view name) const;
    const Section* section(std::string_view name) const;
};

inline constexpr std::uint32_t pt_load = PT_LOAD;

// Throw std::runtime_error with a message a user can act on; every offset
// and size is checked against the file before it is read.
File parse(std::span<const std::uint8_t> bytes);
File read_file(const std::filesystem::path& path);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace elf
