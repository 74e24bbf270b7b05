// The ELF wrapper, field by field against its documented layout, and as
// the cross toolchain's readelf sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "elf_wrapper.hpp"
#include "memory_map.hpp"
#include "run_tool.hpp"
#include "scratch_dir.hpp"

namespace {

// Reads a big-endian field of up to 4 bytes: 7f 45 4c 46 gives 0x7f454c46. at() throws on an
// offset past the end of the file.
std::uint32_t be(const std::vector<std::uint8_t>& f, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | f.at(at + i);
    return v;
}

// One expected field: offset counts from the start of the file, width is in bytes, and what names
// the field when the comparison fails.
struct Field {
    const char* what;
    std::uint32_t offset;
    int width;
    std::uint32_t value;
};

// The bytes run 1, 8, 15 and so on modulo 256. As 7 is odd, 256 neighbours all differ, so an image
// shifted by a few bytes does not compare equal.
std::vector<std::uint8_t> image_of_size(std::uint32_t n) {
    std::vector<std::uint8_t> image(n);
    for (std::uint32_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return image;
}

// The parameter is the image size in bytes.
class ElfWrapper : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ElfWrapper, EveryFieldAsLaidOut) {
    const std::uint32_t n = GetParam();
    // The symbol table's offset: the end of the image rounded up to a multiple of 4. For n = 4097
    // the image ends at 8193 and t is 8196, which leaves three zero bytes between.
    const std::uint32_t t = (0x1000 + n + 3) / 4 * 4;
    const std::vector<std::uint8_t> image = image_of_size(n);
    const std::vector<std::uint8_t> f = elf_wrapper::make(image);
    // 412 is 96 bytes of symbols, 81 and 33 of string tables, 2 of padding and five section
    // headers of 40. It must hold before the unchecked f[at] reads below.
    ASSERT_EQ(f.size(), t + 412u);

    // The string tables end at t + 210; the section headers start at the next multiple of 4.
    const std::uint32_t sh = t + 212;
    // Offsets up to 80 are fixed; the later ones move with n through t and sh. Symbols take 16
    // bytes and section headers 40, entry 0 of both being the null one. Info 0x03 is a local
    // section symbol and 0x10 a global one without a type. Section index 0xfff1 means absolute,
    // since the size symbol holds a number and not an address. The .symtab info of 2 is the index
    // of the first global symbol, after the null and section symbols.
    const std::vector<Field> fields = {
        {"magic", 0, 4, 0x7f454c46}, {"class", 4, 1, 1}, {"data", 5, 1, 2}, {"version", 6, 1, 1},
        {"osabi", 7, 1, 0}, {"abiversion", 8, 1, 0}, {"e_type", 16, 2, 2}, {"e_machine", 18, 2, 8},
        {"e_version", 20, 4, 1}, {"e_entry", 24, 4, 0x80060000}, {"e_phoff", 28, 4, 52},
        {"e_shoff", 32, 4, sh}, {"e_flags", 36, 4, 0}, {"e_ehsize", 40, 2, 52}, {"e_phentsize", 42, 2, 32},
        {"e_phnum", 44, 2, 1}, {"e_shentsize", 46, 2, 40}, {"e_shnum", 48, 2, 5}, {"e_shstrndx", 50, 2, 4},
        {"p_type", 52, 4, 1}, {"p_offset", 56, 4, 0x1000}, {"p_vaddr", 60, 4, 0x80060000},
        {"p_paddr", 64, 4, 0x80060000}, {"p_filesz", 68, 4, n}, {"p_memsz", 72, 4, n}, {"p_flags", 76, 4, 5},
        {"p_align", 80, 4, 0x1000},
        // Symbols: name, value, size, info, other, section index.
        {"sym1 value", t + 16 + 4, 4, 0x80060000}, {"sym1 info", t + 16 + 12, 1, 0x03}, {"sym1 shndx", t + 16 + 14, 2, 1},
        {"startup name", t + 32, 4, 1}, {"startup value", t + 36, 4, 0x80060000}, {"startup info", t + 44, 1, 0x10},
        {"startup shndx", t + 46, 2, 1},
        {"size name", t + 48, 4, 9}, {"size value", t + 52, 4, n}, {"size info", t + 60, 1, 0x10},
        {"size shndx", t + 62, 2, 0xfff1},
        {"start name", t + 64, 4, 33}, {"start value", t + 68, 4, 0x80060000}, {"start shndx", t + 78, 2, 1},
        {"end name", t + 80, 4, 58}, {"end value", t + 84, 4, 0x80060000 + n}, {"end shndx", t + 94, 2, 1},
        // Section headers: name, type, flags, addr, offset, size, link, info, align, entsize.
        {".text name", sh + 40, 4, 27}, {".text type", sh + 44, 4, 1}, {".text flags", sh + 48, 4, 6},
        {".text addr", sh + 52, 4, 0x80060000}, {".text offset", sh + 56, 4, 0x1000}, {".text size", sh + 60, 4, n},
        {".text align", sh + 72, 4, 1},
        {".symtab name", sh + 80, 4, 1}, {".symtab type", sh + 84, 4, 2}, {".symtab offset", sh + 96, 4, t},
        {".symtab size", sh + 100, 4, 96}, {".symtab link", sh + 104, 4, 3}, {".symtab info", sh + 108, 4, 2},
        {".symtab align", sh + 112, 4, 4}, {".symtab entsize", sh + 116, 4, 16},
        {".strtab name", sh + 120, 4, 9}, {".strtab type", sh + 124, 4, 3}, {".strtab offset", sh + 136, 4, t + 96},
        {".strtab size", sh + 140, 4, 81}, {".strtab align", sh + 152, 4, 1},
        {".shstrtab name", sh + 160, 4, 17}, {".shstrtab type", sh + 164, 4, 3},
        {".shstrtab offset", sh + 176, 4, t + 177}, {".shstrtab size", sh + 180, 4, 33}, {".shstrtab align", sh + 192, 4, 1},
    };
    for (const Field& field : fields) EXPECT_EQ(be(f, field.offset, field.width), field.value) << field.what;

    // The image at 0x1000, zeros everywhere the layout leaves room.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), f.begin() + 0x1000));
    // Samples of the unused space: both ends of the identification padding, the first byte after
    // the program header (52 + 32 = 84) and the last one before the image.
    for (std::uint32_t at : {9u, 15u, 84u, 0x0fffu}) EXPECT_EQ(f[at], 0) << at;
    // Runs zero times when n is a multiple of 4.
    for (std::uint32_t at = 0x1000 + n; at < t; ++at) EXPECT_EQ(f[at], 0) << at;
    for (std::uint32_t at = t; at < t + 16; ++at) EXPECT_EQ(f[at], 0) << "null symbol";
    EXPECT_EQ(be(f, t + 210, 2), 0u);
    for (std::uint32_t at = sh; at < sh + 40; ++at) EXPECT_EQ(f[at], 0) << "null section";

    const std::string strtab(f.begin() + t + 96, f.begin() + t + 177);
    // The explicit length is needed because the literal starts with a NUL and would otherwise give
    // an empty string. The names start at 1, 9, 33 and 58, the values that the symbols' name
    // fields hold above.
    EXPECT_EQ(strtab, std::string("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81));
    const std::string shstrtab(f.begin() + t + 177, f.begin() + t + 210);
    EXPECT_EQ(shstrtab, std::string("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33));
}

// The cross toolchain's readelf reads the same segment, sections and symbols.
TEST_P(ElfWrapper, ReadelfAgrees) {
    const std::uint32_t n = GetParam();
    const std::string readelf = std::string(CROSS_COMPILE_PREFIX) + "readelf";
    // A missing readelf fails the test with this message; it does not skip it.
    const std::string missing = test_support::missing_program(readelf, "binutils-mips-linux-gnu");
    ASSERT_TRUE(missing.empty()) << missing;
    const test_support::ScratchDir dir("elf-wrapper");
    const auto path = dir.path() / "loader.elf";
    test_support::write_file(path, elf_wrapper::make(image_of_size(n)));
    // -W keeps each table entry on one line however wide it is, which the searches for whole rows
    // below rely on.
    const test_support::ToolRun run = test_support::run_tool({readelf, "-W", "-h", "-l", "-S", "-s", path.string()});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::string& out = run.output;

    // readelf prints section sizes in six digits, segment sizes in at least five.
    char size_hex[16], segment_size_hex[16], value_hex[16], end_hex[16];
    // For n = 4097 the four strings are 001001, 01001, 00001001 and 80061001.
    std::snprintf(size_hex, sizeof size_hex, "%06x", n);
    std::snprintf(segment_size_hex, sizeof segment_size_hex, "%05x", n);
    std::snprintf(value_hex, sizeof value_hex, "%08x", n);
    std::snprintf(end_hex, sizeof end_hex, "%08x", 0x80060000 + n);
    // Each expected text is searched for as a substring, column spacing included, so the order of
    // the rows does not matter but readelf's layout does.
    for (const std::string& expected : {
             std::string("Type:                              EXEC"), std::string("Entry point address:               0x80060000"),
             std::string("LOAD           0x001000 0x80060000 0x80060000 0x") + segment_size_hex + " 0x" + segment_size_hex + " R E 0x1000",
             std::string(".text             PROGBITS        80060000 001000 ") + size_hex + " 00  AX  0   0  1",
             std::string("80060000     0 NOTYPE  GLOBAL DEFAULT    1 startup"),
             std::string(end_hex) + "     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_end",
             std::string("80060000     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_start"),
             std::string(value_hex) + "     0 NOTYPE  GLOBAL DEFAULT  ABS _binary_loader_bin_size",
         })
        EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
    // readelf can complain about a file in its text and still exit with 0, so the status check
    // above is not enough.
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// One size a multiple of 4 (symbol table right behind the image), one not
// (1 to 3 zero bytes between), and the delivered image's size.
INSTANTIATE_TEST_SUITE_P(Sizes, ElfWrapper, ::testing::Values(0x1000u, 0x4cc709u, 4097u, 4098u));

// Our own reader agrees on the cross-checks that hold in every wrapper.
TEST(ElfWrapperInvariants, SizesAndAddressesAgree) {
    // 64 needs no padding before the symbol table; 1001 needs three bytes.
    for (std::uint32_t n : {64u, 1001u}) {
        const elf::File f = elf::parse(elf_wrapper::make(image_of_size(n)));
        // Stops the test here if it fails, because segments[0] is indexed below; the null check on
        // text does the same for its fields.
        ASSERT_EQ(f.segments.size(), 1u);
        const elf::Section* text = f.section(".text");
        ASSERT_NE(text, nullptr);
        // The size is recorded as a difference of two addresses, an absolute symbol, a segment
        // size and a section size; a change to one must reach the others.
        EXPECT_EQ(f.require_symbol("_binary_loader_bin_end") - f.require_symbol("_binary_loader_bin_start"), n);
        EXPECT_EQ(f.require_symbol("_binary_loader_bin_size"), n);
        EXPECT_EQ(f.segments[0].filesz, n);
        EXPECT_EQ(text->size, n);
        for (std::uint32_t address : {f.entry, f.require_symbol("startup"), f.segments[0].vaddr, f.segments[0].paddr, text->addr})
            EXPECT_EQ(address, memory_map::kernel_load_address);
        // The segment must also give back the image byte for byte, without the padding after it.
        EXPECT_EQ(f.segments[0].data, image_of_size(n));
    }
}

}  // namespace
