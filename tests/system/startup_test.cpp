// The entry `startup` of real images (made by the joining step) on the
// board, stopped at the entry of run_main_sequence: placement and the
// relocation copy, the cache clean and sync, the loader variables, the
// registers handed on, and coprocessor 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "board.hpp"
#include "elf_file.hpp"
#include "joined_image.hpp"
#include "lzma_payload.hpp"
#include "memory_map.hpp"

namespace {

using board::Board;
using board::Gpr;
using board::StopReason;
using memory_map::cache_line_size;
using memory_map::kernel_load_address;
using memory_map::link_base;
using test_images::join_payload;
using test_images::JoinedImage;

constexpr std::uint64_t budget = 2'000'000;
// Memory the board fills before the boot, to see what startup writes.
constexpr std::uint32_t fill_pattern = 0xa5c3a5c3;
// Memory right behind the loaded image, which the copy reads into the gap.
constexpr std::uint32_t tail_pattern = 0x3c5a3c5a;
constexpr std::uint32_t loader_variable_words = memory_map::loader_variables_size / sizeof(std::uint32_t);
constexpr std::uint32_t tail_words = 8;  // from the loaded image's last whole word
constexpr std::uint32_t cp0_cause = 13, cp0_watchlo = 18, cp0_watchhi = 19;

// A .lzma file of `length` bytes: a valid header and filler for a stream,
// which startup never reads as one.
std::vector<std::uint8_t> payload_of(std::size_t length) {
    std::vector<std::uint8_t> file = payload::make_header({0x6d, 1u << 20, 1000});
    for (std::size_t i = file.size(); i < length; ++i) file.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return file;
}

// Images whose size modulo 32 is `remainder`: 0 (no gap) and 9 (not a
// multiple of 4, 23 bytes of gap, as in the delivered image).
const JoinedImage& image_with_remainder(std::uint32_t remainder) {
    static std::map<std::uint32_t, JoinedImage> images;
    auto it = images.find(remainder);
    if (it != images.end()) return it->second;
    static const std::uint32_t payload_offset = [] {
        const JoinedImage probe = join_payload(payload_of(13), "probe");
        return probe.symbol("payload_start") - probe.symbol("link_base");
    }();
    std::size_t length = 200;
    while ((payload_offset + length) % 32 != remainder) ++length;
    JoinedImage image = join_payload(payload_of(length), "remainder" + std::to_string(remainder));
    EXPECT_EQ(image.size() % 32, remainder);
    return images.emplace(remainder, std::move(image)).first->second;
}

std::vector<std::uint8_t> words_bytes(std::uint32_t count, std::uint32_t value) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < count; ++i)
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return bytes;
}

// One boot up to run_main_sequence, with everything startup could touch
// filled with a pattern first and every store recorded.
struct StartupRun {
    const JoinedImage& image;
    std::uint32_t load_address;
    Board board;
    board::StopResult stop;
    std::uint32_t config_before = 0;
    std::uint32_t word_after_variables = 0;  // before the boot

    StartupRun(const JoinedImage& img, std::uint32_t where, const board::BootState& state = {})
        : image(img), load_address(where) {
        const std::uint32_t top = image.symbol("stack_top");
        board.fill32(link_base, (top - link_base) / 4, fill_pattern);
        const std::uint32_t tail = where + (image.size() & ~3u);
        board.fill32(tail, tail_words, tail_pattern);
        const board::LoadedImage loaded = board.load_elf(image.wrapper, where);
        EXPECT_EQ(loaded.entry, where);
        word_after_variables = board.read32(image.symbol("loader_variables_end"));
        board.track_writes(link_base, image.symbol("loader_variables_end"));
        board.add_breakpoint(image.symbol("run_main_sequence"));
        board.boot(loaded.entry, state);
        config_before = board.config();
        stop = board.run(budget);
    }

    std::uint32_t span_end() const { return image.symbol("loader_variables"); }
    std::string log() { return board::describe(stop) + "\nconsole:\n" + board.console(); }
};

struct Placement {
    const char* name;
    std::uint32_t remainder;
    enum { kernel_address, link_base_address, at_loader_variables, high } where;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

std::uint32_t address_of(const Placement& p, const JoinedImage& image) {
    switch (p.where) {
    case Placement::kernel_address: return kernel_load_address;
    case Placement::link_base_address: return link_base;
    case Placement::at_loader_variables: return image.symbol("loader_variables");
    case Placement::high: return 0x82000000;
    }
    return 0;
}

class StartupPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(StartupPlacement, ReachesTheMainSequenceWithTheImageAtTheLinkBase) {
    const JoinedImage& image = image_with_remainder(GetParam().remainder);
    const std::uint32_t where = address_of(GetParam(), image);
    StartupRun run(image, where);
    ASSERT_EQ(run.stop.reason, StopReason::breakpoint) << run.log();
    EXPECT_EQ(run.stop.pc, image.symbol("run_main_sequence"));
    EXPECT_EQ(run.board.console(), "");

    // The relocated image, and in the gap behind it what lay behind the
    // loaded image (after a copy) or what was there before (no copy).
    const bool relocated = where != link_base;
    const std::uint32_t end = run.span_end();
    EXPECT_EQ(run.board.read(link_base, image.size()), image.raw);
    const std::uint32_t gap = end - (link_base + image.size());
    std::vector<std::uint8_t> expected_gap = words_bytes(tail_words, tail_pattern);
    expected_gap.erase(expected_gap.begin(), expected_gap.begin() + image.size() % 4);
    expected_gap.resize(gap);
    EXPECT_EQ(run.board.read(link_base + image.size(), gap), expected_gap);

    // The eight loader variables are zero; nothing beyond them was written.
    EXPECT_EQ(run.board.read(end, memory_map::loader_variables_size),
              std::vector<std::uint8_t>(memory_map::loader_variables_size, 0));
    const board::WriteTracking& w = run.board.writes();
    EXPECT_EQ(w.stores_outside, 0u) << "first at " << std::hex << w.first_outside.value_or(0);
    EXPECT_EQ(run.board.read32(image.symbol("loader_variables_end")), run.word_after_variables);

    const std::uint32_t delta = where - link_base;
    EXPECT_EQ(run.board.reg(Gpr::ra), image.symbol("relocation_label") + delta);
    EXPECT_EQ(run.board.reg(Gpr::sp), image.symbol("stack_top") - memory_map::stack_pointer_offset);

    const auto& ops = run.board.cache_operations();
    if (!relocated) {
        // No word copied, no cache operation, no sync; only the zeroed loader variables.
        EXPECT_TRUE(ops.empty());
        EXPECT_TRUE(run.board.syncs().empty());
        EXPECT_EQ(w.stores_inside, loader_variable_words);
        EXPECT_FALSE(w.written(link_base, end));
        return;
    }
    // One word store per word of the span, upward, then the zeroed loader variables.
    const std::uint32_t lines = (end - link_base) / cache_line_size;
    EXPECT_EQ(w.stores_inside, (end - link_base) / 4 + loader_variable_words);
    for (std::uint32_t i = 1; i < lines; ++i)
        ASSERT_GT(w.first_sequence[i], w.last_sequence[i - 1]) << "line " << i << " copied out of order";
    // Per line, ascending: write-back-invalidate, then invalidate; all after
    // the copy; then one sync; the zeroing after it.
    ASSERT_EQ(ops.size(), 2u * lines);
    const std::uint64_t copy_done = w.last_store_in(link_base, end);
    for (std::uint32_t i = 0; i < lines; ++i) {
        const std::uint32_t line = link_base + i * cache_line_size;
        EXPECT_EQ(ops[2 * i].op, board::hit_writeback_inv_d) << std::hex << line;
        EXPECT_EQ(ops[2 * i].address, line);
        EXPECT_EQ(ops[2 * i + 1].op, board::hit_invalidate_i) << std::hex << line;
        EXPECT_EQ(ops[2 * i + 1].address, line);
        EXPECT_GT(ops[2 * i].sequence, copy_done);
        if (i > 0) {
            EXPECT_GT(ops[2 * i].sequence, ops[2 * i - 1].sequence);
        }
        EXPECT_GT(ops[2 * i + 1].sequence, ops[2 * i].sequence);
    }
    ASSERT_EQ(run.board.syncs().size(), 1u);
    EXPECT_GT(run.board.syncs()[0].sequence, ops.back().sequence);
    EXPECT_GT(w.last_store_in(end, end + memory_map::loader_variables_size), run.board.syncs()[0].sequence);
}

INSTANTIATE_TEST_SUITE_P(
    Images, StartupPlacement,
    ::testing::Values(Placement{"aligned_at_kernel_address", 0, Placement::kernel_address},
                      Placement{"ragged_at_kernel_address", 9, Placement::kernel_address},
                      Placement{"aligned_at_link_base", 0, Placement::link_base_address},
                      Placement{"ragged_at_link_base", 9, Placement::link_base_address},
                      Placement{"ragged_at_loader_variables", 9, Placement::at_loader_variables},
                      Placement{"aligned_high_above", 0, Placement::high}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, ImageWithoutGapHasTheLoaderVariablesRightBehindIt) {
    const JoinedImage& image = image_with_remainder(0);
    EXPECT_EQ(image.symbol("loader_variables"), image.symbol("image_end"));
    const JoinedImage& ragged = image_with_remainder(9);
    EXPECT_EQ(ragged.symbol("loader_variables") - ragged.symbol("image_end"), 23u);
}

// Registers that startup must hand on bit for bit, in patterns that look
// like pointers, like nothing, and all zero.
class StartupRegisters : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(StartupRegisters, ArgumentsAndSavedRegistersPassUntouched) {
    const std::uint32_t salt = GetParam();
    board::BootState state;
    for (std::uint32_t i = 0; i < 4; ++i) state.args[i] = salt == 0 ? 0 : salt * (i + 1) ^ 0x80000000u >> i;
    for (std::uint32_t i = 0; i < 8; ++i) state.saved[i] = salt == 0 ? 0 : ~salt + i;
    state.gp = salt ^ 0x1234;
    state.fp = salt + 0xf0f0;
    state.sp = salt | 3;
    for (std::uint32_t where : {kernel_load_address, link_base}) {
        StartupRun run(image_with_remainder(9), where, state);
        ASSERT_EQ(run.stop.reason, StopReason::breakpoint) << run.log();
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(run.board.reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::a0) + i)), state.args[i]) << "a" << i;
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(run.board.reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::s0) + i)), state.saved[i]) << "s" << i;
        EXPECT_EQ(run.board.reg(Gpr::gp), state.gp);
        EXPECT_EQ(run.board.reg(Gpr::fp), state.fp);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, StartupRegisters, ::testing::Values(0u, 1u, 0x81cce730u, 0xffffffffu, 0x5a5a5a5au));

struct Cp0Case {
    std::uint32_t status_in, status_out, k0_in;
};

void PrintTo(const Cp0Case& c, std::ostream* os) { *os << std::hex << c.status_in << "/K0=" << c.k0_in; }

class StartupCp0 : public ::testing::TestWithParam<Cp0Case> {};

TEST_P(StartupCp0, SetsStatusConfigAndClearsCauseAndWatch) {
    board::BootState state;
    state.status = GetParam().status_in;
    state.config_k0 = GetParam().k0_in;
    StartupRun run(image_with_remainder(0), kernel_load_address, state);
    ASSERT_EQ(run.stop.reason, StopReason::breakpoint) << run.log();
    EXPECT_EQ(run.config_before & 7u, GetParam().k0_in);
    EXPECT_EQ(run.board.status(), GetParam().status_out);
    EXPECT_EQ(run.board.config(), (run.config_before & ~7u) | 3u);
    EXPECT_EQ(run.board.cp0(cp0_cause), 0u);
    EXPECT_EQ(run.board.cp0(cp0_watchlo), 0u);
    EXPECT_EQ(run.board.cp0(cp0_watchhi), 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, StartupCp0,
                         ::testing::Values(Cp0Case{0x00400004, 0x10400000, 2},  // BEV, ERL
                                           Cp0Case{0x0040ff01, 0x1040ff00, 2},  // BEV, IM7..0, IE
                                           Cp0Case{0x10400000, 0x10400000, 3},
                                           Cp0Case{0x00000016, 0x10000000, 0}));  // KSU bit, ERL, EXL

}  // namespace
