// The demo kernel run directly on the board, loaded raw at the kernel load
// address as the loader leaves it: it prints its a0..a3 and whether its own
// bytes are intact, then stops with `wait`.
#include <gtest/gtest.h>

#include "board.hpp"
#include "demo_kernel_output.hpp"
#include "elf_file.hpp"
#include "memory_map.hpp"

namespace {

constexpr std::uint64_t budget = 1'000'000;
constexpr std::uint32_t zero_head_bytes = 0x400;

std::vector<std::uint8_t> demo_kernel() { return elf::read_bytes(DEMO_KERNEL_BIN); }

board::StopResult run_kernel(board::Board& b, const std::vector<std::uint8_t>& kernel,
                             const std::array<std::uint32_t, 4>& args) {
    b.load_raw(kernel, memory_map::kernel_load_address);
    board::BootState state;
    state.args = args;
    b.boot(memory_map::kernel_load_address, state);
    return b.run(budget);
}

TEST(DemoKernel, BeginsWithZeroBytesAndAJump) {
    const auto kernel = demo_kernel();
    ASSERT_GT(kernel.size(), zero_head_bytes + 4);
    EXPECT_EQ(kernel.size() % 4, 0u);
    EXPECT_TRUE(std::all_of(kernel.begin(), kernel.begin() + zero_head_bytes, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(kernel[zero_head_bytes] >> 2, 0x02);  // opcode j
}

TEST(DemoKernel, PrintsItsArgumentsAndThatItIsIntact) {
    const std::array<std::array<std::uint32_t, 4>, 3> patterns = {{
        {0, 0, 0, 0},
        {1, 0x81cce730, 0x80001000, 0xffffffff},
        {0xdeadbeef, 0x01234567, 0x89abcdef, 0x80060000},
    }};
    for (const auto& args : patterns) {
        board::Board b;
        const board::StopResult stop = run_kernel(b, demo_kernel(), args);
        ASSERT_EQ(stop.reason, board::StopReason::wait) << board::describe(stop) << "\n" << b.console();
        EXPECT_EQ(b.console(), demo_kernel::expected_output(args));
    }
}

TEST(DemoKernel, ReportsADamagedCopy) {
    const auto good = demo_kernel();
    // One zero word of the head becomes another no-op (addiu zero, zero, 0),
    // and, separately, the checksum word itself changes.
    auto in_head = good;
    in_head[0x100] = 0x24;
    auto in_checksum = good;
    in_checksum[good.size() - 1] ^= 0x01;
    for (const auto& kernel : {in_head, in_checksum}) {
        board::Board b;
        const board::StopResult stop = run_kernel(b, kernel, {1, 2, 3, 4});
        ASSERT_EQ(stop.reason, board::StopReason::wait) << board::describe(stop) << "\n" << b.console();
        EXPECT_EQ(b.console(), demo_kernel::expected_output({1, 2, 3, 4}, false));
    }
}

}  // namespace
