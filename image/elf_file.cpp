/*
 * Decodes a big-endian ELF image held in memory into plain structs and answers lookups by name.
 * parse checks the header, copies the segments, then reads the section headers and their names,
 * and takes the symbols last because they need the section list to find their string table. Reader
 * turns a field read past the end of the input into an exception. read_file loads the bytes from
 * disk and puts the path in front of error messages. The resulting File owns its data, so the
 * input bytes may be freed afterwards.
 */
#include "elf_file.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace elf {
namespace {

constexpr std::uint32_t header_size = 52;
constexpr std::uint32_t program_header_size = 32;
constexpr std::uint32_t section_header_size = 40;
constexpr std::uint32_t symbol_size = 16;
constexpr std::uint32_t sht_symtab = 2;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The sum is taken in 64 bits, so offsets built from 32-bit fields cannot wrap and slip
    // through. A range may end exactly at the end: 4 bytes at offset 48 of a 52-byte file pass, at
    // offset 49 they throw.
    void need(std::uint64_t offset, std::uint64_t size) const {
        if (offset + size > bytes_.size())
            throw std::runtime_error("ELF file is truncated or damaged: " + std::to_string(size) +
                                     " bytes at offset " + std::to_string(offset) + " lie past its end");
    }
    std::uint8_t u8(std::uint64_t at) const { need(at, 1); return bytes_[at]; }
    std::uint16_t u16(std::uint64_t at) const {
        need(at, 2);
        return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        need(at, 4);
        // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by
        // 24 would reach the sign bit.
        return std::uint32_t{bytes_[at]} << 24 | std::uint32_t{bytes_[at + 1]} << 16 |
               std::uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
    }
    // Unlike the other readers this one does not throw: it stops at a NUL, at end or at the end of
    // the file, and gives an empty string when at starts beyond them.
    std::string string_at(std::uint64_t at, std::uint64_t end) const {
        std::string text;
        for (; at < end && at < bytes_.size() && bytes_[at] != 0; ++at) text.push_back(static_cast<char>(bytes_[at]));
        return text;
    }
    std::span<const std::uint8_t> bytes(std::uint64_t at, std::uint64_t size) const {
        need(at, size);
        return bytes_.subspan(at, size);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

File parse(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    r.need(0, header_size);
    if (!(bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F'))
        throw std::runtime_error("not an ELF file (bad magic)");
    // Byte 4 is the class (1 for 32-bit) and byte 5 the byte order (2 for big-endian). The fixed
    // field offsets below hold for this class only.
    if (bytes[4] != 1 || bytes[5] != 2)
        throw std::runtime_error("not a 32-bit big-endian ELF file");

    File file;
    file.type = r.u16(16);
    file.machine = r.u16(18);
    file.entry = r.u32(24);
    const std::uint32_t phoff = r.u32(28), shoff = r.u32(32);
    file.flags = r.u32(36);
    const std::uint16_t phnum = r.u16(44), shnum = r.u16(48), shstrndx = r.u16(50);

    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::uint64_t at = std::uint64_t{phoff} + i * program_header_size;
        Segment s{r.u32(at), r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), r.u32(at + 16),
                  r.u32(at + 20), r.u32(at + 24), r.u32(at + 28), {}};
        // Throws if the segment's bytes run past the file. With filesz 0 the copy is empty, but
        // the offset must still not lie beyond the end.
        auto data = r.bytes(s.offset, s.filesz);
        s.data.assign(data.begin(), data.end());
        file.segments.push_back(std::move(s));
    }

    // Names need a second pass, since the section holding them may come later in the table. Entry
    // i here belongs to file.sections[i].
    std::vector<std::uint32_t> name_offsets;
    for (std::uint32_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = std::uint64_t{shoff} + i * section_header_size;
        name_offsets.push_back(r.u32(at));
        file.sections.push_back(Section{{}, r.u32(at + 4), r.u32(at + 8), r.u32(at + 12), r.u32(at + 16),
                                        r.u32(at + 20), r.u32(at + 24), r.u32(at + 28), r.u32(at + 32),
                                        r.u32(at + 36)});
    }
    // An index outside the table leaves the section names empty instead of failing the parse.
    if (shstrndx < file.sections.size()) {
        const Section& names = file.sections[shstrndx];
        for (std::size_t i = 0; i < file.sections.size(); ++i)
            file.sections[i].name = r.string_at(std::uint64_t{names.offset} + name_offsets[i],
                                                std::uint64_t{names.offset} + names.size);
    }

    for (const Section& symtab : file.sections) {
        if (symtab.type != sht_symtab || symtab.link >= file.sections.size()) continue;
        const Section& strtab = file.sections[symtab.link];
        // A partial entry at the end is ignored: a size of 40 gives symbols at 0 and 16, and stops
        // at 32 because 48 is past the size.
        for (std::uint32_t at = 0; at + symbol_size <= symtab.size; at += symbol_size) {
            const std::uint64_t p = std::uint64_t{symtab.offset} + at;
            file.symbols.push_back(Symbol{r.string_at(std::uint64_t{strtab.offset} + r.u32(p),
                                                      std::uint64_t{strtab.offset} + strtab.size),
                                          r.u32(p + 4), r.u32(p + 8), r.u8(p + 12), r.u8(p + 13),
                                          r.u16(p + 14)});
        }
        break;
    }
    return file;
}

std::optional<std::uint32_t> File::symbol(std::string_view name) const {
    // A linear search in table order, so the first of several symbols with the same name wins.
    for (const Symbol& s : symbols)
        if (s.name == name) return s.value;
    return std::nullopt;
}

std::uint32_t File::require_symbol(std::string_view name) const {
    // The condition tests whether the symbol exists, not its value, so a symbol whose value is 0
    // is returned normally.
    if (auto value = symbol(name)) return *value;
    throw std::runtime_error("ELF file has no symbol " + std::string(name));
}

// The pointer refers into sections, so it lasts no longer than this File and is invalidated when
// that vector reallocates.
const Section* File::section(std::string_view name) const {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

File read_file(const std::filesystem::path& path) {
    try {
        return parse(read_bytes(path));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
}

}  // namespace elf
