// join-image as a user runs it: what it refuses, and what it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "elf_file.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"

namespace fs = std::filesystem;

namespace {

// An exit_code of -1 means that the tool could not be started or did not exit normally; output
// holds both of its output streams.
struct ToolRun {
    int exit_code;
    std::string output;
};

// The arguments go through the shell unquoted, so a path with a space in it would be split in two.
ToolRun join_image(const std::string& arguments) {
    const std::string command = std::string(JOIN_IMAGE) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string out;
    std::array<char, 4096> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
    // pclose waits for the command and returns a wait status, not an exit code. It comes after the
    // loop has read to the end of the output; closing earlier could break the pipe under a tool
    // that is still writing.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The temporary stream is closed when the statement ends, so the bytes are in the file before the
// tool runs.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Deletes what an earlier run left, since the tests check which files exist afterwards. Each
// caller needs a name of its own, or it would delete another test's files.
fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("join-image-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The bytes after the header keep the file longer than a bare header, so that a refusal comes from
// the properties or the size and not from the length.
std::vector<std::uint8_t> lzma_header(std::uint8_t properties, std::uint64_t size) {
    std::vector<std::uint8_t> file = payload::make_header({properties, 1u << 16, size});
    file.insert(file.end(), {0, 0x20, 0x30, 0x40, 0x50, 0x60});  // a few stream bytes
    return file;
}

// In each block of 64 bytes the first 48 repeat the low byte of the block number and the last 16
// are noise. Byte 130 is in block 2 at place 2 and holds 2; byte 180 is at place 52 and is noise.
// The generator steps on every byte and wraps modulo 2^32, so the contents are the same on every
// run.
std::vector<std::uint8_t> sample_kernel(std::size_t size) {
    std::vector<std::uint8_t> kernel(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245 + 12345;
        kernel[i] = static_cast<std::uint8_t>(i % 64 < 48 ? i / 64 : x >> 24);  // half repetitive, half noise
    }
    return kernel;
}

struct Refusal {
    const char* name;
    const char* option;                  // --kernel or --payload
    std::vector<std::uint8_t> contents;  // the input file; none when empty and missing is set
    bool missing;
    const char* message;                 // what the error must say
};

// GoogleTest finds this overload by the argument's type and shows the case's name; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class JoinImageRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(JoinImageRefuses, WithAMessageAndNoOutput) {
    const Refusal& r = GetParam();
    const fs::path dir = fresh_dir(r.name);
    const fs::path input = dir / "input";
    // A missing case writes nothing, so the tool gets a path that does not exist, unlike the empty
    // kernel, whose file exists with 0 bytes.
    if (!r.missing) write_file(input, r.contents);
    const fs::path out = dir / "out";
    const ToolRun run = join_image(std::string(r.option) + " " + input.string() + " --out-dir " + out.string());
    EXPECT_NE(run.exit_code, 0) << run.output;
    // The exit code alone would also accept a crash or a refusal for another reason; the message
    // ties the failure to this case.
    EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "a refused run left files behind";
}

// The messages below spell this limit out as 24,772,608, so a change of kernel_room needs new
// texts there too.
const std::uint32_t room = memory_map::kernel_room;

// Several cases sit just past a limit: room + 1 bytes, 12 bytes against a 13-byte header, and
// properties 225, where the largest legal byte is (4 * 5 + 4) * 9 + 8 = 224. A size of 0xffffffff
// must be refused as too large, not taken for the unknown size, which has its own message. The
// names also become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, JoinImageRefuses,
    ::testing::Values(
        Refusal{"missing_kernel", "--kernel", {}, true, "does not exist"},
        Refusal{"missing_payload", "--payload", {}, true, "does not exist"},
        Refusal{"empty_kernel", "--kernel", {}, false, "the kernel is empty"},
        Refusal{"kernel_too_big", "--kernel", std::vector<std::uint8_t>(room + 1), false,
                "the kernel is 24,772,609 bytes; at most 24,772,608 bytes fit below the link base"},
        Refusal{"payload_too_short", "--payload", {0x5d, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0}, false,
                "12 bytes long; it must hold at least its 13-byte header"},
        Refusal{"properties_225", "--payload", lzma_header(225, 100), false, "properties byte is 225; it must be below 225"},
        Refusal{"properties_255", "--payload", lzma_header(255, 100), false, "properties byte is 255"},
        Refusal{"size_beyond_room", "--payload", lzma_header(0x5d, room + 1), false,
                "kernel size is 24,772,609 bytes; at most 24,772,608"},
        Refusal{"size_low_half_all_ones", "--payload", lzma_header(0x5d, 0xffffffffu), false, "at most 24,772,608"},
        Refusal{"size_unknown", "--payload", lzma_header(0x5d, payload::size_unknown), false,
                "with --kernel, which records it"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinImage, RefusesADirectoryAsInputAndBothOrNeitherInput) {
    const fs::path dir = fresh_dir("usage");
    EXPECT_NE(join_image("--kernel " + dir.string() + " --out-dir " + (dir / "o").string()).output.find("not a file"),
              std::string::npos);
    // The same file serves both options, so the error has to come from the pair of options and not
    // from a missing input.
    write_file(dir / "k", {1, 2, 3});
    const ToolRun both = join_image("--kernel " + (dir / "k").string() + " --payload " + (dir / "k").string() +
                                " --out-dir " + (dir / "o").string());
    EXPECT_NE(both.exit_code, 0);
    EXPECT_NE(both.output.find("exactly one of --kernel"), std::string::npos) << both.output;
    const ToolRun neither = join_image("--out-dir " + (dir / "o").string());
    EXPECT_NE(neither.exit_code, 0);
    // All three runs above share this output directory, so this one check covers them all.
    EXPECT_FALSE(fs::exists(dir / "o") && !fs::is_empty(dir / "o"));
}

// A kernel goes in; the raw image ends with a .lzma file that liblzma
// decodes back to the kernel, and the wrapper carries that raw image.
TEST(JoinImage, KernelRoundTrip) {
    const fs::path dir = fresh_dir("round_trip");
    const std::vector<std::uint8_t> kernel = sample_kernel(200'000);
    write_file(dir / "kernel.bin", kernel);
    const ToolRun run = join_image("--kernel " + (dir / "kernel.bin").string() + " --out-dir " + (dir / "out").string());
    ASSERT_EQ(run.exit_code, 0) << run.output;

    const std::vector<std::uint8_t> raw = elf::read_bytes(dir / "out/loader.bin");
    const elf::File linked = elf::read_file(dir / "out/loader-linked.elf");
    const std::uint32_t link_base = linked.require_symbol("link_base");
    const std::uint32_t payload_start = linked.require_symbol("payload_start");
    // The raw image is what lies in memory from link_base up to image_end, so an address minus
    // link_base is an offset into loader.bin. The next line cuts out the payload that way.
    ASSERT_EQ(link_base + raw.size(), linked.require_symbol("image_end"));
    const std::vector<std::uint8_t> lzma_file(raw.begin() + (payload_start - link_base), raw.end());

    const payload::Header header = payload::read_header(lzma_file);
    // 0x6d is 109 = (2 * 5 + 2) * 9 + 1, that is lc 1, lp 2 and pb 2.
    EXPECT_EQ(header.properties, 0x6d);
    EXPECT_EQ(header.dictionary_size, 8u << 20);
    EXPECT_EQ(header.uncompressed_size, kernel.size());
    EXPECT_EQ(payload::decode_with_liblzma(lzma_file), kernel);

    const elf::File wrapper = elf::read_file(dir / "out/loader.elf");
    ASSERT_EQ(wrapper.segments.size(), 1u);
    EXPECT_EQ(wrapper.segments[0].data, raw);
    EXPECT_EQ(linked.require_symbol("startup"), link_base);
    // The variables start at the first multiple of 32 at or after the image's end: an end at 100
    // would give (100 + 31) / 32 * 32 = 128.
    EXPECT_EQ(linked.require_symbol("loader_variables"), (link_base + raw.size() + 31) / 32 * 32);

    char expected[128];
    std::snprintf(expected, sizeof expected, "image %zu bytes, kernel 200000 bytes, payload %zu bytes, properties 0x6d",
                  raw.size(), lzma_file.size());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the expected text.
    EXPECT_EQ(run.output.rfind(expected, 0), 0u) << run.output;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "temporary file left";
}

// A ready .lzma file is stored byte for byte as the image's last block.
TEST(JoinImage, PayloadStoredAsItIs) {
    const fs::path source = fs::path(XZ_TESTDATA) / "good-known_size-with_eopm.lzma";
    if (!fs::exists(source)) GTEST_SKIP() << "no xz test data";
    const fs::path dir = fresh_dir("payload");
    const ToolRun run = join_image("--payload " + source.string() + " --out-dir " + (dir / "out").string());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<std::uint8_t> lzma_file = elf::read_bytes(source);
    const std::vector<std::uint8_t> raw = elf::read_bytes(dir / "out/loader.bin");
    // This must hold before the comparison below, which reads as many bytes of raw as lzma_file
    // has without checking raw's length.
    ASSERT_GT(raw.size(), lzma_file.size());
    // Both are walked from their last byte backwards, so the payload must end exactly where the
    // image ends.
    EXPECT_TRUE(std::equal(lzma_file.rbegin(), lzma_file.rend(), raw.rbegin()));
}

}  // namespace
