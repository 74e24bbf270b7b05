// The ELF reader on short and damaged files: every one is refused with a
// message, and (under the sanitizers) nothing is read past the file.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "elf_wrapper.hpp"

namespace {

constexpr std::uint32_t image_size = 64;

std::vector<std::uint8_t> wrapper() { return elf_wrapper::make(std::vector<std::uint8_t>(image_size, 0x5a)); }

// The message of parse()'s refusal, or "" when it accepts the file.
std::string refusal(const std::vector<std::uint8_t>& file) {
    try {
        elf::parse(file);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Every cut of a file ends inside some part of it that the reader needs
// (the section header table is last): each is refused.
TEST(ElfFile, EveryTruncationIsRefused) {
    const std::vector<std::uint8_t> whole = wrapper();
    ASSERT_EQ(refusal(whole), "");
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::string message = refusal(std::vector<std::uint8_t>(whole.begin(), whole.begin() + size));
        EXPECT_NE(message.find("ELF file is truncated or damaged"), std::string::npos)
            << "cut at " << size << ": \"" << message << "\"";
    }
}

struct Damage {
    const char* name;
    std::uint32_t offset;  // of the field in the wrapper of image_size bytes
    int width;             // bytes, big-endian
    std::uint32_t value;
    const char* message;   // what the refusal must say
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// The wrapper's layout for a 64-byte image: the symbols, the string tables
// after them (81 and 33 bytes), then the section header table.
constexpr std::uint32_t symtab_at = elf_wrapper::symtab_offset(image_size);
constexpr std::uint32_t section_headers_at = symtab_at + elf_wrapper::section_headers_from_symtab;
constexpr std::uint32_t text_header = section_headers_at + 1 * sizeof(Elf32_Shdr), symtab_header = section_headers_at + 2 * sizeof(Elf32_Shdr);
constexpr std::uint32_t shstrtab_end =
    symtab_at + elf_wrapper::symtab_size + elf_wrapper::strtab_size + elf_wrapper::shstrtab_size;
constexpr std::uint32_t phdr = sizeof(Elf32_Ehdr);

class ElfFileRefuses : public ::testing::TestWithParam<Damage> {};

TEST_P(ElfFileRefuses, ADamagedField) {
    const Damage& d = GetParam();
    std::vector<std::uint8_t> file = wrapper();
    for (int i = 0; i < d.width; ++i)
        file.at(d.offset + i) = static_cast<std::uint8_t>(d.value >> (8 * (d.width - 1 - i)));
    const std::string message = refusal(file);
    EXPECT_NE(message.find(d.message), std::string::npos) << "refusal: \"" << message << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ElfFileRefuses,
    ::testing::Values(
        Damage{"magic", 1, 1, 'e', "bad magic"},
        Damage{"class_64_bit", EI_CLASS, 1, ELFCLASS64, "not a 32-bit big-endian"},
        Damage{"little_endian", EI_DATA, 1, ELFDATA2LSB, "not a 32-bit big-endian"},
        Damage{"program_headers_past_the_end", offsetof(Elf32_Ehdr, e_phoff), 4, 0xfffffff0, "the program header table"},
        Damage{"program_header_size", offsetof(Elf32_Ehdr, e_phentsize), 2, 56, "entries are 56 bytes each, not 32"},
        Damage{"section_headers_past_the_end", offsetof(Elf32_Ehdr, e_shoff), 4, section_headers_at + 4, "the section header table"},
        Damage{"one_section_too_many", offsetof(Elf32_Ehdr, e_shnum), 2, 6, "the section header table"},
        Damage{"section_header_size", offsetof(Elf32_Ehdr, e_shentsize), 2, 32, "entries are 32 bytes each, not 40"},
        Damage{"segment_past_the_end", phdr + offsetof(Elf32_Phdr, p_offset), 4, 0xffffffc0, "contents of segment 0"},
        Damage{"segment_stores_more_than_it_occupies", phdr + offsetof(Elf32_Phdr, p_filesz), 4, image_size + 1,
               "occupies only 64"},
        Damage{"section_wraps_around", text_header + offsetof(Elf32_Shdr, sh_offset), 4, 0xfffffff0,
               "contents of section 1"},
        Damage{"section_names_in_no_section", offsetof(Elf32_Ehdr, e_shstrndx), 2, 5, "no string table"},
        Damage{"section_names_in_the_text", offsetof(Elf32_Ehdr, e_shstrndx), 2, 1, "no string table"},
        Damage{"section_name_past_its_table", text_header + offsetof(Elf32_Shdr, sh_name), 4, 33,
               "section name 33 lies past the end of its 33-byte string table"},
        Damage{"section_name_without_its_nul", shstrtab_end - 1, 1, 'x', "runs past the end of its string table"},
        Damage{"symbol_names_in_the_text", symtab_header + offsetof(Elf32_Shdr, sh_link), 4, 1,
               "names section 1 as its string table"},
        Damage{"symbol_table_of_part_of_a_symbol", symtab_header + offsetof(Elf32_Shdr, sh_size), 4, 95,
               "no whole number of 16-byte symbols"},
        Damage{"symbol_name_past_its_table", symtab_at + 2 * sizeof(Elf32_Sym) + offsetof(Elf32_Sym, st_name), 4, 500,
               "symbol name 500 lies past the end of its 81-byte string table"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
