// The console probe on the emulated board: the real compiler output of
// console_printf, lp_Print and console_write, with its o32 argument
// passing, down to the bytes the UART is handed.
#include <gtest/gtest.h>

#include "board.hpp"
#include "memory_map.hpp"

namespace {

// Far more than the probe needs: a few thousand instructions per line.
constexpr std::uint64_t instruction_budget = 2'000'000;

TEST(ConsoleProbe, PrintsStartLineAndArgumentsPastA3) {
    // With the holding register already empty, and still busy with
    // whatever the boot monitor sent last.
    for (const std::uint64_t busy_reads : {0, 40}) {
        SCOPED_TRACE(busy_reads);
        board::Board board;
        const board::LoadedImage probe = board.load_elf_file(CONSOLE_PROBE_ELF);
        ASSERT_EQ(probe.entry, memory_map::kernel_load_address);
        board.hold_uart_busy(busy_reads);
        board.boot(probe.entry);
        const board::StopResult result = board.run(instruction_budget);

        EXPECT_EQ(result.reason, board::StopReason::halt)
            << board::describe(result) << "\nconsole:\n" << board.console();
        // The line end is LF then CR; the start line's two LFs each get one.
        EXPECT_EQ(board.console(), "Starting kernel at 80060000...\n\r\n\r1 2 3 4 5 6");
        for (const board::Transmit& transmit : board.transmits()) {
            EXPECT_EQ(transmit.word, transmit.byte);  // ASCII: bits 8..31 clear
        }
        ASSERT_FALSE(board.transmits().empty());
        EXPECT_GT(board.transmits().front().lsr_reads, busy_reads);
    }
}

}  // namespace
