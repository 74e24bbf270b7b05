/*
 * Builds a complete ELF executable around a raw image by appending fields in file order to one
 * growing byte vector. make writes the ELF header, the program header, the padded image, the
 * symbols, both string tables and finally the section headers. Nothing is patched afterwards, so
 * offsets written early are computed from the image size and must match where the later parts
 * land. Adding or resizing a part therefore means changing the layout constants as well.
 */
#include "elf_wrapper.hpp"

#include <string_view>

#include "memory_map.hpp"

namespace elf_wrapper {
namespace {

// ELF constants used by the wrapper.
constexpr std::uint16_t et_exec = 2, em_mips = 8;
constexpr std::uint32_t pt_load = 1, pf_r_x = 5, segment_alignment = 0x1000;
constexpr std::uint32_t sht_progbits = 1, sht_symtab = 2, sht_strtab = 3;
constexpr std::uint32_t shf_alloc_execinstr = 6;
constexpr std::uint8_t stb_local_stt_section = 0x03, stb_global_stt_notype = 0x10;
constexpr std::uint16_t shn_abs = 0xfff1;
constexpr std::uint16_t text_section_index = 1, shstrtab_index = 4;

// String tables, NULs included; the name offsets below index into them.
constexpr std::string_view strtab{"\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", strtab_size};
// The explicit length keeps the embedded NULs; without it the view would end at the leading NUL
// and be empty.
constexpr std::string_view shstrtab{"\0.symtab\0.strtab\0.shstrtab\0.text\0", shstrtab_size};
// Each offset is the previous one plus the name's length and its NUL: startup is 7 characters at
// 1, so the next name starts at 1 + 7 + 1 = 9.
constexpr std::uint32_t name_startup = 1, name_size = 9, name_start = 33, name_end = 58;
constexpr std::uint32_t name_symtab = 1, name_strtab = 9, name_shstrtab = 17, name_text = 27;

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
    // The symbol table starts on a multiple of 4: with n = 5, 0x1005 rounds up to 0x1008.
    const std::uint32_t t = symtab_offset(n);
    Writer w;

    // ELF header.
    w.append(std::string_view{"\x7f" "ELF\x01\x02\x01", 7});
    w.zeros_to(16);
    w.u16(et_exec); w.u16(em_mips); w.u32(1);
    w.u32(load);                          // e_entry: startup, the image's first byte
    w.u32(52);                            // e_phoff
    w.u32(t + section_headers_from_symtab);  // e_shoff
    w.u32(0);                             // e_flags
    // Header size 52, one 32-byte program header, five 40-byte section headers, and the index of
    // the section that holds the section names.
    w.u16(52); w.u16(32); w.u16(1); w.u16(40); w.u16(5); w.u16(shstrtab_index);

    // The one program header: the raw image at the load address.
    w.u32(pt_load); w.u32(image_offset); w.u32(load); w.u32(load);
    w.u32(n); w.u32(n); w.u32(pf_r_x); w.u32(segment_alignment);

    w.zeros_to(image_offset);
    w.append(raw_image);
    w.zeros_to(t);

    w.symbol(0, 0, 0, 0);
    w.symbol(0, load, stb_local_stt_section, text_section_index);
    w.symbol(name_startup, load, stb_global_stt_notype, text_section_index);
    // The size is a plain number rather than an address, hence the absolute section index.
    w.symbol(name_size, n, stb_global_stt_notype, shn_abs);
    w.symbol(name_start, load, stb_global_stt_notype, text_section_index);
    w.symbol(name_end, load + n, stb_global_stt_notype, text_section_index);
    w.append(strtab);
    w.append(shstrtab);
    // The tables before this take 96 + 81 + 33 = 210 bytes; two more make 212, which keeps the
    // section headers aligned to 4.
    w.u16(0);

    // The order fixes the indices used elsewhere: null 0, .text 1, .symtab 2, .strtab 3, .shstrtab
    // 4.
    w.section_header(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    w.section_header(name_text, sht_progbits, shf_alloc_execinstr, load, image_offset, n, 0, 0, 1, 0);
    // Link 3 names .strtab, and info 2 is the index of the first global symbol, so the two local
    // symbols must stay in front.
    w.section_header(name_symtab, sht_symtab, 0, 0, t, symtab_size, 3, 2, 4, 16);
    w.section_header(name_strtab, sht_strtab, 0, 0, t + symtab_size, strtab_size, 0, 0, 1, 0);
    w.section_header(name_shstrtab, sht_strtab, 0, 0, t + symtab_size + strtab_size, shstrtab_size, 0, 0, 1, 0);
    return std::move(w.bytes);
}

}  // namespace elf_wrapper
