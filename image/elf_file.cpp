#include "elf_file.hpp"

#include <elf.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace elf {
namespace {

// Every read is checked against the file first: a short or damaged file is
// a clear error, never a read past its end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    void need(std::uint64_t offset, std::uint64_t size, const std::string& what) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw std::runtime_error("ELF file is truncated or damaged: " + what + " (" + std::to_string(size) +
                                     " bytes at offset " + std::to_string(offset) + ") lies past the end of the " +
                                     std::to_string(bytes_.size()) + "-byte file");
    }
    std::uint8_t u8(std::uint64_t at) const {
        need(at, 1, "a field");
        return bytes_[at];
    }
    std::uint16_t u16(std::uint64_t at) const {
        need(at, 2, "a field");
        return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        need(at, 4, "a field");
        return std::uint32_t{bytes_[at]} << 24 | std::uint32_t{bytes_[at + 1]} << 16 |
               std::uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
    }
    // The NUL-terminated name at `index` in a string table already checked
    // to lie inside the file.
    std::string name(const Section& table, std::uint32_t index, const char* what) const {
        if (index >= table.size)
            throw std::runtime_error("ELF file is damaged: " + std::string(what) + " " + std::to_string(index) +
                                     " lies past the end of its " + std::to_string(table.size) + "-byte string table");
        const auto* first = bytes_.data() + table.offset + index;
        const auto* end = bytes_.data() + table.offset + table.size;
        const auto* nul = std::find(first, end, std::uint8_t{0});
        if (nul == end)
            throw std::runtime_error("ELF file is damaged: " + std::string(what) + " " + std::to_string(index) +
                                     " runs past the end of its string table");
        return std::string(first, nul);
    }
    std::span<const std::uint8_t> bytes(std::uint64_t at, std::uint64_t size, const std::string& what) const {
        need(at, size, what);
        return bytes_.subspan(at, size);
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A table of `count` entries of `entry_size` bytes, each `expected` bytes.
void need_table(const Reader& r, const char* what, std::uint32_t offset, std::uint16_t count,
                std::uint16_t entry_size, std::size_t expected) {
    if (count == 0) return;
    if (entry_size != expected)
        throw std::runtime_error("ELF file is damaged: its " + std::string(what) + " entries are " +
                                 std::to_string(entry_size) + " bytes each, not " + std::to_string(expected));
    r.need(offset, std::uint64_t{count} * entry_size, "the " + std::string(what) + " table");
}

std::string nth(const char* what, std::size_t i) { return std::string(what) + " " + std::to_string(i); }

}  // namespace

File parse(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    r.need(0, sizeof(Elf32_Ehdr), "the ELF header");
    if (std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) throw std::runtime_error("not an ELF file (bad magic)");
    if (bytes[EI_CLASS] != ELFCLASS32 || bytes[EI_DATA] != ELFDATA2MSB)
        throw std::runtime_error("not a 32-bit big-endian ELF file");

    File file;
    file.type = r.u16(offsetof(Elf32_Ehdr, e_type));
    file.machine = r.u16(offsetof(Elf32_Ehdr, e_machine));
    file.entry = r.u32(offsetof(Elf32_Ehdr, e_entry));
    file.flags = r.u32(offsetof(Elf32_Ehdr, e_flags));
    const std::uint32_t phoff = r.u32(offsetof(Elf32_Ehdr, e_phoff));
    const std::uint32_t shoff = r.u32(offsetof(Elf32_Ehdr, e_shoff));
    const std::uint16_t phnum = r.u16(offsetof(Elf32_Ehdr, e_phnum));
    const std::uint16_t shnum = r.u16(offsetof(Elf32_Ehdr, e_shnum));
    const std::uint16_t shstrndx = r.u16(offsetof(Elf32_Ehdr, e_shstrndx));
    need_table(r, "program header", phoff, phnum, r.u16(offsetof(Elf32_Ehdr, e_phentsize)), sizeof(Elf32_Phdr));
    need_table(r, "section header", shoff, shnum, r.u16(offsetof(Elf32_Ehdr, e_shentsize)), sizeof(Elf32_Shdr));

    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::uint64_t at = std::uint64_t{phoff} + i * sizeof(Elf32_Phdr);
        Segment s{r.u32(at + offsetof(Elf32_Phdr, p_type)),  r.u32(at + offsetof(Elf32_Phdr, p_offset)),
                  r.u32(at + offsetof(Elf32_Phdr, p_vaddr)), r.u32(at + offsetof(Elf32_Phdr, p_paddr)),
                  r.u32(at + offsetof(Elf32_Phdr, p_filesz)), r.u32(at + offsetof(Elf32_Phdr, p_memsz)),
                  r.u32(at + offsetof(Elf32_Phdr, p_flags)), r.u32(at + offsetof(Elf32_Phdr, p_align)), {}};
        if (s.filesz > s.memsz)
            throw std::runtime_error("ELF file is damaged: segment " + std::to_string(i) + " stores " +
                                     std::to_string(s.filesz) + " bytes but occupies only " + std::to_string(s.memsz));
        const auto data = r.bytes(s.offset, s.filesz, "the contents of " + nth("segment", i));
        s.data.assign(data.begin(), data.end());
        file.segments.push_back(std::move(s));
    }

    std::vector<std::uint32_t> name_indexes;
    for (std::uint32_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = std::uint64_t{shoff} + i * sizeof(Elf32_Shdr);
        name_indexes.push_back(r.u32(at + offsetof(Elf32_Shdr, sh_name)));
        Section s{{},
                  r.u32(at + offsetof(Elf32_Shdr, sh_type)),      r.u32(at + offsetof(Elf32_Shdr, sh_flags)),
                  r.u32(at + offsetof(Elf32_Shdr, sh_addr)),      r.u32(at + offsetof(Elf32_Shdr, sh_offset)),
                  r.u32(at + offsetof(Elf32_Shdr, sh_size)),      r.u32(at + offsetof(Elf32_Shdr, sh_link)),
                  r.u32(at + offsetof(Elf32_Shdr, sh_info)),      r.u32(at + offsetof(Elf32_Shdr, sh_addralign)),
                  r.u32(at + offsetof(Elf32_Shdr, sh_entsize))};
        if (s.type != SHT_NULL && s.type != SHT_NOBITS) r.need(s.offset, s.size, "the contents of " + nth("section", i));
        file.sections.push_back(std::move(s));
    }
    if (shstrndx != SHN_UNDEF) {
        if (shstrndx >= file.sections.size() || file.sections[shstrndx].type != SHT_STRTAB)
            throw std::runtime_error("ELF file is damaged: its section names are said to be in section " +
                                     std::to_string(shstrndx) + ", which is no string table");
        const Section& names = file.sections[shstrndx];
        for (std::size_t i = 0; i < file.sections.size(); ++i)
            file.sections[i].name = r.name(names, name_indexes[i], "section name");
    }

    for (const Section& symtab : file.sections) {
        if (symtab.type != SHT_SYMTAB) continue;
        if (symtab.link >= file.sections.size() || file.sections[symtab.link].type != SHT_STRTAB)
            throw std::runtime_error("ELF file is damaged: its symbol table names section " +
                                     std::to_string(symtab.link) + " as its string table, which is none");
        if (symtab.size % sizeof(Elf32_Sym) != 0)
            throw std::runtime_error("ELF file is damaged: its symbol table of " + std::to_string(symtab.size) +
                                     " bytes is no whole number of " + std::to_string(sizeof(Elf32_Sym)) +
                                     "-byte symbols");
        const Section& strtab = file.sections[symtab.link];
        for (std::uint64_t at = symtab.offset; at < std::uint64_t{symtab.offset} + symtab.size; at += sizeof(Elf32_Sym))
            file.symbols.push_back(Symbol{r.name(strtab, r.u32(at + offsetof(Elf32_Sym, st_name)), "symbol name"),
                                          r.u32(at + offsetof(Elf32_Sym, st_value)),
                                          r.u32(at + offsetof(Elf32_Sym, st_size)),
                                          r.u8(at + offsetof(Elf32_Sym, st_info)),
                                          r.u8(at + offsetof(Elf32_Sym, st_other)),
                                          r.u16(at + offsetof(Elf32_Sym, st_shndx))});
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
