#include "elf_wrapper.hpp"

#include <string_view>

#include "memory_map.hpp"

namespace elf_wrapper {
namespace {

// Section and symbol indexes of the layout.
constexpr std::uint16_t text_section_index = 1, strtab_index = 3, shstrtab_index = 4;
static_assert(shstrtab_index + 1u == section_count);
constexpr std::uint32_t first_global_symbol = 2;  // the null and the section symbol are local
constexpr std::uint32_t byte_alignment = 1;

// A name is its offset in its string table.
constexpr std::string_view strtab{strtab_text, strtab_size};
constexpr std::string_view shstrtab{shstrtab_text, shstrtab_size};
// The offset of `name` and its NUL in `table` (which holds it).
constexpr std::uint32_t name_in(std::string_view table, std::string_view name) {
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < table.size(); ++i)
        if (table[i] == '\0') {
            if (table.substr(at, i - at) == name) return at;
            at = i + 1;
        }
    throw "no such name";  // not a constant expression: the build stops here
}
constexpr std::uint32_t name_startup = name_in(strtab, "startup"), name_size = name_in(strtab, "_binary_loader_bin_size"),
                        name_start = name_in(strtab, "_binary_loader_bin_start"),
                        name_end = name_in(strtab, "_binary_loader_bin_end");
constexpr std::uint32_t name_symtab = name_in(shstrtab, ".symtab"), name_strtab = name_in(shstrtab, ".strtab"),
                        name_shstrtab = name_in(shstrtab, ".shstrtab"), name_text = name_in(shstrtab, ".text");
static_assert(name_startup == 1 && name_size == 9 && name_start == 33 && name_end == 58);
static_assert(name_symtab == 1 && name_strtab == 9 && name_shstrtab == 17 && name_text == 27);

constexpr std::uint8_t section_symbol = ELF32_ST_INFO(STB_LOCAL, STT_SECTION);
constexpr std::uint8_t global_symbol = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);

class Writer {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v >> 8)); u8(static_cast<std::uint8_t>(v)); }
    void u32(std::uint32_t v) { u16(static_cast<std::uint16_t>(v >> 16)); u16(static_cast<std::uint16_t>(v)); }
    // Pads by resizing, so the offset must not be less than what is already written, or bytes
    // would be cut off.
    void zeros_to(std::size_t offset) { bytes.resize(offset, 0); }
    void append(std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void append(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

    void symbol(std::uint32_t name, std::uint32_t value, std::uint8_t info, std::uint16_t section) {
        u32(name); u32(value); u32(0); u8(info); u8(0); u16(section);
    }
    void section_header(std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t address,
                        std::uint32_t offset, std::uint32_t size, std::uint32_t link, std::uint32_t info,
                        std::uint32_t alignment, std::uint32_t entry_size) {
        for (std::uint32_t v : {name, type, flags, address, offset, size, link, info, alignment, entry_size}) u32(v);
    }

    std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> make(std::span<const std::uint8_t> raw_image) {
    const std::uint32_t n = static_cast<std::uint32_t>(raw_image.size());
    const std::uint32_t load = memory_map::kernel_load_address;
    const std::uint32_t t = symtab_offset(n);
    Writer w;

    // ELF header.
    w.append(std::string_view{ELFMAG, SELFMAG});
    w.u8(ELFCLASS32); w.u8(ELFDATA2MSB); w.u8(EV_CURRENT);
    w.zeros_to(EI_NIDENT);
    w.u16(ET_EXEC); w.u16(EM_MIPS); w.u32(EV_CURRENT);
    w.u32(load);                          // e_entry: startup, the image's first byte
    w.u32(sizeof(Elf32_Ehdr));            // e_phoff
    w.u32(t + section_headers_from_symtab);  // e_shoff
    w.u32(0);                             // e_flags
    w.u16(sizeof(Elf32_Ehdr)); w.u16(sizeof(Elf32_Phdr)); w.u16(1);
    w.u16(sizeof(Elf32_Shdr)); w.u16(section_count); w.u16(shstrtab_index);

    // The one program header: the raw image at the load address.
    w.u32(PT_LOAD); w.u32(image_offset); w.u32(load); w.u32(load);
    w.u32(n); w.u32(n); w.u32(PF_R | PF_X); w.u32(segment_alignment);

    w.zeros_to(image_offset);
    w.append(raw_image);
    w.zeros_to(t);

    w.symbol(0, 0, 0, SHN_UNDEF);
    w.symbol(0, load, section_symbol, text_section_index);
    w.symbol(name_startup, load, global_symbol, text_section_index);
    w.symbol(name_size, n, global_symbol, SHN_ABS);
    w.symbol(name_start, load, global_symbol, text_section_index);
    w.symbol(name_end, load + n, global_symbol, text_section_index);
    w.append(strtab);
    w.append(shstrtab);
    w.zeros_to(t + section_headers_from_symtab);

    w.section_header(0, SHT_NULL, 0, 0, 0, 0, SHN_UNDEF, 0, 0, 0);
    w.section_header(name_text, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, load, image_offset, n, SHN_UNDEF, 0,
                     byte_alignment, 0);
    w.section_header(name_symtab, SHT_SYMTAB, 0, 0, t, symtab_size, strtab_index, first_global_symbol,
                     symtab_alignment, sizeof(Elf32_Sym));
    w.section_header(name_strtab, SHT_STRTAB, 0, 0, t + symtab_size, strtab_size, SHN_UNDEF, 0, byte_alignment, 0);
    w.section_header(name_shstrtab, SHT_STRTAB, 0, 0, t + symtab_size + strtab_size, shstrtab_size, SHN_UNDEF, 0,
                     byte_alignment, 0);
    return std::move(w.bytes);
}

}  // namespace elf_wrapper
