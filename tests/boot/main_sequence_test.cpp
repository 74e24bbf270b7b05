// The loader booted end to end on the emulated board: what reaches the
// wire, what the kernel receives, the cache clean over the kernel region,
// and every failure end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>

#include "board.hpp"
#include "elf_file.hpp"
#include "joined_image.hpp"
#include "liblzma_oracle.hpp"
#include "loader_variables.hpp"
#include "lzma_payload.hpp"
#include "lzma_test_encoder.hpp"
#include "memory_map.hpp"
#include "payload_header.hpp"

namespace {

using test_images::join_kernel;
using test_images::join_payload;
using test_images::JoinedImage;
using test_images::lzma_file;

std::vector<std::uint8_t> demo_kernel() { return elf::read_bytes(DEMO_KERNEL_BIN); }

// The console of a boot that got as far as the start line.
std::string good_boot_console() {
    return "\n\r\n\rBrenvik kernel loader for BR7XXX/BR9XXX\n\r"
           "Unpacks the LZMA-compressed kernel of this image and starts it.\n\r"
           "Decompressing kernel... done!\n\r"
           "Starting kernel at 80060000...\n\r\n\r";
}

// Generous for everything but the realistic kernel: the relocation of a
// delivered-size image alone is a few million instructions.
constexpr std::uint64_t boot_budget = 400'000'000;

using board::Board;
using board::Gpr;
using board::StopReason;

constexpr std::uint32_t kernel_address = memory_map::kernel_load_address;
constexpr std::uint32_t link_base = memory_map::link_base;
constexpr std::uint32_t line_size = memory_map::cache_line_size;
// The payload header's 64-bit size: its low half, then its high half.
constexpr std::uint32_t header_size_offset = payload_header::uncompressed_size_offset;
constexpr std::uint32_t header_size_high_offset = header_size_offset + payload_header::size_half_bytes;

// Boots an image through its ELF wrapper, as the boot monitor does, and
// runs the loader up to the hand-off or its halt.
struct Boot {
    explicit Boot(const JoinedImage& image, board::BootState state = {}, std::uint32_t ram = board::default_ram_bytes)
        : board(ram) {
        const board::LoadedImage loaded = board.load_elf(image.wrapper);
        board.boot(loaded.entry, state);
    }
    board::StopResult run(std::uint64_t budget = boot_budget) {
        const board::StopResult stop = board.run(budget);
        log = board::describe(stop) + "\nconsole:\n" + board.console();
        return stop;
    }
    Board board;
    std::string log;
};

// The cache operations of the main sequence: those below the link base.
std::vector<board::CacheOperation> kernel_cleans(const Board& board) {
    std::vector<board::CacheOperation> ops;
    for (const auto& op : board.cache_operations())
        if (op.address < link_base) ops.push_back(op);
    return ops;
}

// Every line of [kernel_address, kernel_address + size) gets one
// write-back-invalidate then one invalidate, ascending, after the last
// store into it; no other line below the link base is touched.
void expect_kernel_region_cleaned(const Board& board, std::uint32_t size) {
    const std::vector<board::CacheOperation> ops = kernel_cleans(board);
    const std::uint32_t lines =
        size == 0 ? 0 : ((kernel_address + size - 1) / line_size - kernel_address / line_size + 1);
    ASSERT_EQ(ops.size(), 2u * lines);
    for (std::uint32_t i = 0; i < lines; ++i) {
        const std::uint32_t line = (kernel_address & ~(line_size - 1)) + line_size * i;
        const board::CacheOperation& wb = ops[2 * i];
        const board::CacheOperation& inv = ops[2 * i + 1];
        EXPECT_EQ(wb.op, board::hit_writeback_inv_d) << std::hex << line;
        EXPECT_EQ(inv.op, board::hit_invalidate_i) << std::hex << line;
        EXPECT_EQ(wb.address, line);
        EXPECT_EQ(inv.address, line);
        EXPECT_GT(wb.sequence, board.writes().last_store_in(line, line + line_size)) << std::hex << line;
    }
}

// ---- A good boot --------------------------------------------------------

struct ArgumentPattern {
    const char* name;
    board::BootState state;
};

board::BootState pattern(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t salt) {
    board::BootState s;
    s.args = {a0, a1, a2, a3};
    for (std::uint32_t i = 0; i < 8; ++i) s.saved[i] = salt ^ (0x01010101u * (i + 1));
    s.gp = salt ^ 0x6770;
    s.fp = salt ^ 0xf0f0;
    return s;
}

void PrintTo(const ArgumentPattern& p, std::ostream* os) { *os << p.name; }

class GoodBoot : public ::testing::TestWithParam<ArgumentPattern> {
protected:
    static void SetUpTestSuite() { image_ = new JoinedImage(join_kernel(demo_kernel(), "demo")); }
    static void TearDownTestSuite() { delete image_; }
    static JoinedImage* image_;
};
JoinedImage* GoodBoot::image_ = nullptr;

TEST_P(GoodBoot, HandsTheKernelItsRegistersAndCleanBytes) {
    const board::BootState& state = GetParam().state;
    Boot boot(*image_, state);
    const std::vector<std::uint8_t> kernel = demo_kernel();
    boot.board.track_writes(kernel_address, kernel_address + static_cast<std::uint32_t>(kernel.size()));
    const board::StopResult stop = boot.run();
    ASSERT_EQ(stop.reason, StopReason::hand_off) << boot.log;
    EXPECT_EQ(stop.pc, kernel_address);
    EXPECT_EQ(boot.board.console(), good_boot_console());

    // The register contract at the kernel's entry.
    const Gpr args[] = {Gpr::a0, Gpr::a1, Gpr::a2, Gpr::a3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(boot.board.reg(args[i]), state.args[i]) << "a" << i;
    const Gpr saved[] = {Gpr::s0, Gpr::s1, Gpr::s2, Gpr::s3, Gpr::s4, Gpr::s5, Gpr::s6, Gpr::s7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(boot.board.reg(saved[i]), state.saved[i]) << "s" << i;
    EXPECT_EQ(boot.board.reg(Gpr::gp), state.gp);
    EXPECT_EQ(boot.board.reg(Gpr::fp), state.fp);
    EXPECT_EQ(boot.board.reg(Gpr::sp), image_->symbol("stack_top") - memory_map::stack_pointer_offset);

    EXPECT_EQ(boot.board.read(kernel_address, static_cast<std::uint32_t>(kernel.size())), kernel);
    expect_kernel_region_cleaned(boot.board, static_cast<std::uint32_t>(kernel.size()));
    EXPECT_EQ(boot.board.status() & 0x1000001f, 0x10000000u) << "kernel mode, interrupts off, CU0";
    EXPECT_EQ(boot.board.config() & 7, 3u);

    // The demo kernel runs and reports what it received.
    const board::StopResult kernel_stop = boot.board.run(10'000'000);
    ASSERT_EQ(kernel_stop.reason, StopReason::wait) << board::describe(kernel_stop) << "\n" << boot.board.console();
    const std::string report = boot.board.console().substr(good_boot_console().size());
    char expected[160];
    std::snprintf(expected, sizeof expected, "a0=%08x a1=%08x a2=%08x a3=%08x", state.args[0], state.args[1],
                  state.args[2], state.args[3]);
    EXPECT_NE(report.find(expected), std::string::npos) << report;
    EXPECT_NE(report.find("image intact"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, GoodBoot,
    ::testing::Values(ArgumentPattern{"zero", pattern(0, 0, 0, 0, 0)},
                      ArgumentPattern{"pointer_like", pattern(2, 0x80f9f000, 0x80f9f100, 0x12345678, 0xa5a5a5a5)},
                      ArgumentPattern{"all_ones", pattern(~0u, ~0u, ~0u, ~0u, ~0u)},
                      ArgumentPattern{"distinct", pattern(0xdeadbeef, 0x00000001, 0x80000000, 0x7fffffff, 0x5a5a0000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The cache clean over the kernel region -----------------------------

// kernel_size 1 and 32 clean one line, 33 two, 100 four; 0 cleans none and
// the jump still follows.
TEST(KernelClean, CoversExactlyTheKernelLines) {
    for (const std::uint32_t size : {1u, 32u, 33u, 100u, 0u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> kernel(size);
        for (std::uint32_t i = 0; i < size; ++i) kernel[i] = static_cast<std::uint8_t>(i * 37 + 11);
        const JoinedImage image =
            size == 0 ? join_payload(lzma_file(0x5d, 0, {0, 0, 0, 0, 0}), "clean0")
                      : join_kernel(kernel, "clean" + std::to_string(size));
        Boot boot(image);
        boot.board.track_writes(kernel_address, kernel_address + std::max(size, 1u));
        const board::StopResult stop = boot.run();
        ASSERT_EQ(stop.reason, StopReason::hand_off) << boot.log;
        EXPECT_EQ(boot.board.console(), good_boot_console());
        EXPECT_EQ(boot.board.read(kernel_address, size), kernel);
        expect_kernel_region_cleaned(boot.board, size);
        EXPECT_TRUE(boot.board.syncs().size() == 1) << "only startup's sync";
    }
}

// ---- Failures -----------------------------------------------------------

const std::string halted = "\n\rSystem halted!\n\r";
const std::string banner_and_notice =
    "\n\r\n\rBrenvik kernel loader for BR7XXX/BR9XXX\n\r"
    "Unpacks the LZMA-compressed kernel of this image and starts it.\n\r";

// The properties test comes after all 13 header bytes have been read, and
// nothing is unpacked or cleaned.
TEST(Failures, PropertiesOf225OrMoreHaltBeforeUnpacking) {
    for (const int properties : {225, 255}) {
        SCOPED_TRACE(properties);
        // join-image refuses such a file, so the header is damaged after
        // loading, as a bad flash would.
        JoinedImage image = join_payload(lzma_file(0x5d, 13, {0, 1, 2, 3, 4, 5}), "props" + std::to_string(properties));
        Boot boot(image);
        boot.board.write(kernel_address + image.payload_offset(), std::vector<std::uint8_t>{static_cast<std::uint8_t>(properties)});
        const board::StopResult stop = boot.run();
        ASSERT_EQ(stop.reason, StopReason::halt) << boot.log;
        EXPECT_EQ(boot.board.console(), banner_and_notice + "Incorrect LZMA stream properties!\n\r" + halted);
        const std::uint32_t vars = image.symbol("loader_variables");
        EXPECT_EQ(boot.board.read32(vars + offsetof(LoaderVariables, payload_cursor)),
                  image.symbol("payload_start") + payload::header_size)
            << "payload_cursor";
        EXPECT_EQ(boot.board.read32(vars + offsetof(LoaderVariables, kernel_size)), 13u) << "kernel_size is set";
        EXPECT_EQ(boot.board.read32(vars + offsetof(LoaderVariables, lzma_params)), 0u) << "lzma_params untouched";
        EXPECT_TRUE(kernel_cleans(boot.board).empty());
    }
}

std::vector<std::uint8_t> sample_kernel(std::size_t size) {
    std::vector<std::uint8_t> kernel(size);
    for (std::size_t i = 0; i < size; ++i) kernel[i] = static_cast<std::uint8_t>(i * 7 / 5);
    return kernel;
}

TEST(Failures, DamagedAndCutStreamsHaltWithTheDataError) {
    const std::vector<std::uint8_t> kernel = sample_kernel(20'000);
    const std::vector<std::uint8_t> good = payload::compress_kernel(kernel);
    std::vector<std::uint8_t> damaged = good;  // every stream byte 0xFF: a match as the first symbol
    std::fill(damaged.begin() + payload::header_size, damaged.end(), 0xff);
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    for (const auto& [name, file] : {std::pair{"damaged", damaged}, std::pair{"cut", cut}}) {
        SCOPED_TRACE(name);
        Boot boot(join_payload(file, name));
        const board::StopResult stop = boot.run();
        ASSERT_EQ(stop.reason, StopReason::halt) << boot.log;
        EXPECT_EQ(boot.board.console(), banner_and_notice + "Decompressing kernel... failed, data error!\n\r" + halted);
        EXPECT_TRUE(kernel_cleans(boot.board).empty());
    }
}

// A header whose size is beyond the room below the link base: the decoder
// stops at the room, nothing at or past the link base is written, and the
// relocated image (with the stream being read) stays intact.
TEST(Failures, SizeBeyondTheRoomNeverWritesPastTheLinkBase) {
    // 30 MB of a repeating pattern compresses to a few kilobytes.
    std::vector<std::uint8_t> big(30'000'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>("LOADER"[i % 6]);
    const std::vector<std::uint8_t> stream = lzma_test::liblzma_encode(big, {{1, 2, 2}, 1u << 20, false, 6});
    std::vector<std::uint8_t> file = lzma_file(0x6d, 1000, stream);  // a size join-image accepts
    JoinedImage image = join_payload(file, "beyond");
    Boot boot(image);
    // ... made too large after loading.
    const std::uint32_t size = 30'000'000;
    boot.board.write32(kernel_address + image.payload_offset() + header_size_offset, __builtin_bswap32(size));
    std::vector<std::uint8_t> relocated = image.raw;
    for (int i = 0; i < 4; ++i)
        relocated[image.payload_offset() + header_size_offset + i] = static_cast<std::uint8_t>(size >> (8 * i));
    const board::StopResult stop = boot.run(2'000'000'000);
    ASSERT_EQ(stop.reason, StopReason::halt) << boot.log;
    EXPECT_EQ(boot.board.console(), banner_and_notice + "Decompressing kernel... failed, data error!\n\r" + halted);
    // The decoder got close to the link base (a match that would cross it
    // is refused whole, so the last few hundred bytes may stay unwritten).
    const std::uint32_t near = memory_map::kernel_room - 1000;
    EXPECT_EQ(boot.board.read(kernel_address + near, 600),
              std::vector<std::uint8_t>(big.begin() + near, big.begin() + near + 600));
    EXPECT_TRUE(boot.board.read(link_base, static_cast<std::uint32_t>(relocated.size())) == relocated)
        << "the relocated image was overwritten";
}

// The "size unknown" value with a stream closed by its end marker unpacks
// safely: the end marker comes before the room runs out.
TEST(SizeUnknown, EndMarkerClosesTheKernelAndBoots) {
    const std::vector<std::uint8_t> kernel = demo_kernel();
    const std::vector<std::uint8_t> stream = lzma_test::liblzma_encode(kernel, {{1, 2, 2}, 1u << 20, true, 6});
    JoinedImage image = join_payload(lzma_file(0x6d, kernel.size(), stream), "unknown");
    Boot boot(image);
    boot.board.write32(kernel_address + image.payload_offset() + header_size_offset, 0xffffffff);
    boot.board.write32(kernel_address + image.payload_offset() + header_size_high_offset, 0xffffffff);
    const board::StopResult stop = boot.run();
    ASSERT_EQ(stop.reason, StopReason::hand_off) << boot.log;
    EXPECT_EQ(boot.board.read(kernel_address, static_cast<std::uint32_t>(kernel.size())), kernel);
    // The clean stays within the kernel region: it ends at the link base.
    const auto ops = kernel_cleans(boot.board);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().address, link_base - 32);
}

// ---- Properties ----------------------------------------------------------

std::vector<std::uint8_t> encode_literals_and_matches(lzma_test::TestEncoder& encoder, const std::vector<std::uint8_t>& kernel) {
    // Literals for the first half, then a few matches, so that both paths
    // run with the largest model.
    encoder.literals(std::vector<std::uint8_t>(kernel.begin(), kernel.begin() + kernel.size() / 2));
    encoder.match(0, 2);
    encoder.long_repeat(0, 5);
    encoder.short_repeat();
    return encoder.finish();
}

TEST(Properties, EveryKindBootsTheKernel) {
    const std::vector<std::uint8_t> kernel = demo_kernel();
    struct Case { std::uint8_t properties; std::uint32_t lc, lp, pb; };
    for (const Case c : {Case{0x6d, 1, 2, 2}, Case{0x5d, 3, 0, 2}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(int{c.properties});
        const auto stream = lzma_test::liblzma_encode(kernel, {{c.lc, c.lp, c.pb}, 1u << 20, false, 6});
        Boot boot(join_payload(lzma_file(c.properties, kernel.size(), stream), "props" + std::to_string(c.properties)));
        const board::StopResult stop = boot.run();
        ASSERT_EQ(stop.reason, StopReason::hand_off) << boot.log;
        EXPECT_EQ(boot.board.read(kernel_address, static_cast<std::uint32_t>(kernel.size())), kernel);
    }
}

// lc 8, lp 4, pb 4: no real encoder writes it; the model workspace is
// 12,590,296 bytes, so the board gets 64 MiB.
TEST(Properties, Byte224WithTheLargestModel) {
    lzma_test::TestEncoder encoder(8, 4, 4);
    const std::vector<std::uint8_t> stream = encode_literals_and_matches(encoder, demo_kernel());
    const std::vector<std::uint8_t>& expected = encoder.expected();
    ASSERT_EQ(encoder.properties_byte(), 224);
    JoinedImage image = join_payload(lzma_file(224, expected.size(), stream), "props224");
    EXPECT_EQ(image.summary.workspace_end, image.symbol("stack_top") + 12'590'296u);
    Boot boot(image, {}, 64 * board::mib);
    const board::StopResult stop = boot.run();
    ASSERT_EQ(stop.reason, StopReason::hand_off) << boot.log;
    EXPECT_EQ(boot.board.read(kernel_address, static_cast<std::uint32_t>(expected.size())), expected);
}

// ---- A kernel of realistic size ---------------------------------------------

// About 16 MB of big-endian MIPS code and data: the demo kernel followed by
// the cross toolchain's shared libraries and archives (the folders its
// compiler finds libc.a and libstdc++.a in), joined with the defaults.
TEST(RealisticKernel, SixteenMegabytesBootByteForByte) {
    constexpr std::size_t kernel_size = 15'931'317;
    std::vector<std::uint8_t> kernel = demo_kernel();
    std::vector<std::filesystem::path> files;
    for (const char* dir : {CROSS_LIBC_DIR, CROSS_LIBSTDCXX_DIR}) {
        std::error_code ec;
        std::vector<std::filesystem::path> in_dir;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.is_regular_file() && (entry.path().filename().string().find(".so") != std::string::npos ||
                                            entry.path().extension() == ".a"))
                in_dir.push_back(entry.path());
        std::sort(in_dir.begin(), in_dir.end());
        files.insert(files.end(), in_dir.begin(), in_dir.end());
    }
    for (const auto& path : files) {
        if (kernel.size() >= kernel_size) break;
        const std::vector<std::uint8_t> bytes = elf::read_bytes(path);
        kernel.insert(kernel.end(), bytes.begin(), bytes.end());
    }
    ASSERT_GE(kernel.size(), kernel_size) << "the MIPS libraries of " << CROSS_LIBC_DIR << " and " << CROSS_LIBSTDCXX_DIR
                                          << " are too few: install the Debian packages libc6-dev-mips-cross and "
                                             "g++-mips-linux-gnu (scripts/install-dependencies does)";
    kernel.resize(kernel_size);

    const JoinedImage image = join_kernel(kernel, "realistic");
    Boot boot(image);
    const board::StopResult stop = boot.run(3'000'000'000);
    ASSERT_EQ(stop.reason, StopReason::hand_off) << boot.log;
    EXPECT_EQ(boot.board.console(), good_boot_console());
    EXPECT_TRUE(boot.board.read(kernel_address, kernel_size) == kernel) << "kernel region differs";
    EXPECT_EQ(kernel_cleans(boot.board).size(), 2u * ((kernel_size + line_size - 1) / line_size));
    const board::StopResult kernel_stop = boot.board.run(10'000'000);
    EXPECT_EQ(kernel_stop.reason, StopReason::wait);
    EXPECT_NE(boot.board.console().find("image intact"), std::string::npos) << boot.board.console();
}

}  // namespace
