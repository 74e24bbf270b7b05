// The emulated board itself, with small hand-assembled programs: what it
// records (UART, cache operations, sync, stores), how it stops (wait, halt,
// fault, budget, breakpoint) and its exact instruction counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "assembler.hpp"
#include "board.hpp"
#include "uart_registers.hpp"

namespace {

using namespace as;
using board::Board;
using board::FaultKind;
using board::StopReason;
using board::StopResult;
using Code = std::vector<std::uint32_t>;

// In kseg0, the MIPS segment that maps straight to physical memory without the TLB.
constexpr std::uint32_t program_address = 0x80100000;
constexpr std::uint64_t budget = 1'000'000;

// Address of the program's word number `index`, counted from 0: at(3) is 0x8010000c.
std::uint32_t at(std::size_t index) { return program_address + static_cast<std::uint32_t>(index) * 4; }

// GoogleTest builds a new fixture, and so a new board, for each test. run() loads the code, boots
// at its first word and runs until a stop or the limit; busy counts, callbacks and write tracking
// are set up before it.
struct BoardTest : ::testing::Test {
    Board board;

    StopResult run(const Code& code, const board::BootState& state = {}, std::uint64_t limit = budget) {
        board.load_raw(mips::to_bytes(code), program_address);
        board.boot(program_address, state);
        return board.run(limit);
    }
};

// Stores a byte to THR after polling LSR for THR empty, twice.
Code two_transmits() {
    Code c;
    li(c, Gpr::t0, uart::base);
    // The first word has bits set above its low byte, so the test can tell the recorded word from
    // the byte sent, 0x41.
    for (std::uint32_t word : {0xabcd0141u, 0x42u}) {
        li(c, Gpr::t2, word);
        c.push_back(lw(Gpr::t1, uart::lsr_offset, Gpr::t0));  // poll:
        c.push_back(andi(Gpr::t1, Gpr::t1, uart::LSR_THR_EMPTY));
        // The offset counts from the delay slot: with beq at word k, k + 1 - 3 is k - 2, the lw
        // that polls again.
        c.push_back(beq(Gpr::t1, Gpr::zero, -3));
        c.push_back(nop);  // delay slot
        c.push_back(sw(Gpr::t2, uart::thr_offset, Gpr::t0));
    }
    c.push_back(wait_insn);
    return c;
}

TEST_F(BoardTest, UartRecordsEveryWordAndByteAndCountsBusyReads) {
    board.hold_uart_busy(5);
    std::string streamed;
    board.on_console_byte([&](std::uint8_t byte) { streamed.push_back(static_cast<char>(byte)); });
    const StopResult stop = run(two_transmits());
    ASSERT_EQ(stop.reason, StopReason::wait) << board::describe(stop);
    ASSERT_EQ(board.transmits().size(), 2u);
    EXPECT_EQ(board.transmits()[0].word, 0xabcd0141u);
    EXPECT_EQ(board.transmits()[0].byte, 0x41);
    // The count in a transmit is the running total of LSR reads so far, not the reads for that
    // byte: 6 at the first, and one more read makes 7 at the second.
    EXPECT_EQ(board.transmits()[0].lsr_reads, 6u);  // 5 busy, then empty
    EXPECT_EQ(board.transmits()[1].word, 0x42u);
    EXPECT_EQ(board.transmits()[1].lsr_reads, 7u);
    EXPECT_EQ(board.lsr_reads(), 7u);
    EXPECT_EQ(board.console(), "AB");
    EXPECT_EQ(streamed, "AB");
}

TEST_F(BoardTest, WaitStopsWithExactCountAndPcAfterIt) {
    // 3 straight instructions, a loop of 2 run 100 times, then wait.
    Code c = {addiu(Gpr::t0, Gpr::zero, 0), addiu(Gpr::t1, Gpr::zero, 100), nop,
              addiu(Gpr::t0, Gpr::t0, 1), bne(Gpr::t0, Gpr::t1, -2), nop, wait_insn};
    // The loop body is addiu, bne, nop: 3 instructions per pass.
    const StopResult stop = run(c);
    ASSERT_EQ(stop.reason, StopReason::wait) << board::describe(stop);
    // The wait is word 6 and the pc is the word after it. The count is 3 + 300 + 1 = 304, with the
    // wait itself included.
    EXPECT_EQ(stop.pc, at(7));
    EXPECT_EQ(stop.instructions, 3u + 100u * 3u + 1u);
    EXPECT_EQ(board.reg(Gpr::t0), 100u);
}

TEST_F(BoardTest, HaltIsTheBranchToItselfAndNotAnyTightLoop) {
    // A two-instruction loop that ends, then the halt.
    Code c = {addiu(Gpr::t1, Gpr::zero, 50), bne(Gpr::t0, Gpr::t1, -1), addiu(Gpr::t0, Gpr::t0, 1),
              board::halt_instruction, nop};
    // The bne compares before its delay slot adds 1, so pass n sees t0 = n - 1 and the loop falls
    // through on pass 51, where t0 is 50. That makes 1 + 102 + 2 = 105 instructions.
    const StopResult stop = run(c);
    ASSERT_EQ(stop.reason, StopReason::halt) << board::describe(stop);
    EXPECT_EQ(stop.pc, at(3));
    // One pass through the halt's branch and delay slot is counted.
    EXPECT_EQ(stop.instructions, 1u + 51u * 2u + 2u);
    EXPECT_NE(board::describe(stop).find("halt at 0x8010000c"), std::string::npos);
}

// A program that must fault, with the word index of the faulting instruction and the address the
// fault must report. pc_index is not checked for a fetch fault, nor address for a reserved
// instruction.
struct FaultCase {
    const char* name;
    Code code;
    FaultKind kind;
    std::size_t pc_index;
    std::uint32_t address;
    std::uint32_t status = board::default_status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const FaultCase& f, std::ostream* os) { *os << f.name; }

// Puts the instruction under test between two markers. li takes words 0 and 1, the s0 marker is
// word 2 and the instruction word 3, which is why these cases expect pc_index 3; s1 stays 0 if the
// run stops there.
Code access(std::uint32_t address, std::uint32_t instruction) {
    Code c;
    li(c, Gpr::t0, address);
    c.push_back(addiu(Gpr::s0, Gpr::zero, 1));
    c.push_back(instruction);
    c.push_back(addiu(Gpr::s1, Gpr::zero, 1));
    c.push_back(wait_insn);
    return c;
}

std::vector<FaultCase> fault_cases() {
    // The jump itself is valid; the fault comes when the board fetches from its target, 48 MiB up
    // in kseg0. 0xa3000000 below is the same physical address seen through kseg1.
    Code fetch;
    li(fetch, Gpr::t0, 0x83000000);
    fetch.push_back(jr(Gpr::t0));
    fetch.push_back(nop);
    return {
        {"read_unmapped", access(0x83000000, lw(Gpr::t1, 8, Gpr::t0)), FaultKind::read_unmapped, 3, 0x83000008},
        {"write_unmapped", access(0xa3000000, sw(Gpr::t1, 4, Gpr::t0)), FaultKind::write_unmapped, 3, 0xa3000004},
        {"misaligned_load", access(0x80200001, lw(Gpr::t1, 0, Gpr::t0)), FaultKind::address_error_load, 3, 0x80200001},
        {"misaligned_store", access(0x80200002, sw(Gpr::t1, 0, Gpr::t0)), FaultKind::address_error_store, 3,
         0x80200002},
        {"reserved_instruction", access(0, 0x7c00003f), FaultKind::reserved_instruction, 3, 0},
        {"fetch_unmapped", fetch, FaultKind::fetch_unmapped, 0, 0x83000000},
        // With ERL clear (as startup leaves it) a user address needs the TLB.
        {"user_address", access(0x00000010, lw(Gpr::t1, 0, Gpr::t0)), FaultKind::tlb_miss_load, 3, 0x00000010,
         0x10400000},
    };
}

// Joins the board fixture with a FaultCase parameter, so each case runs as a test of its own on a
// new board.
class FaultTest : public BoardTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, SaysWhatAndWhere) {
    const FaultCase& f = GetParam();
    board::BootState state;
    state.status = f.status;
    const StopResult stop = run(f.code, state);
    ASSERT_EQ(stop.reason, StopReason::fault) << board::describe(stop);
    EXPECT_EQ(stop.fault.kind, f.kind) << board::describe(stop);
    if (f.kind == FaultKind::fetch_unmapped) {
        // The pc is the jump's target here, not the jr. This program sets no markers, so the
        // register checks are left to the other cases.
        EXPECT_EQ(stop.pc, f.address);
    } else {
        EXPECT_EQ(stop.pc, at(f.pc_index)) << board::describe(stop);
        // Everything before the faulting instruction ran, nothing after it.
        EXPECT_EQ(board.reg(Gpr::s0), 1u);
        EXPECT_EQ(board.reg(Gpr::s1), 0u);
        // The code before the fault is straight, so the count of completed instructions equals the
        // index, 3; the faulting one is not counted.
        EXPECT_EQ(stop.instructions, f.pc_index);
    }
    if (f.kind != FaultKind::reserved_instruction) {
        EXPECT_EQ(stop.fault.address, f.address) << board::describe(stop);
    }
}

// The generator turns each case's name into part of the test's name, so names must be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes 2 + 3 * passes + 1 instructions: li is words 0 and 1, the loop words 2 to 4 and the wait
// word 5. It counts t0 up from the zero it has after boot, and needs at least one pass.
Code counting_loop(std::uint32_t passes) {
    Code c;
    li(c, Gpr::t1, passes);
    c.push_back(addiu(Gpr::t0, Gpr::t0, 1));
    c.push_back(bne(Gpr::t0, Gpr::t1, -2));
    c.push_back(nop);
    c.push_back(wait_insn);
    return c;
}

TEST_F(BoardTest, BudgetStopsBeforeItRunsOutAndTheRunGoesOn) {
    const std::uint64_t whole = 2 + 1000 * 3 + 1;
    const StopResult first = run(counting_loop(1000), {}, 1000);
    ASSERT_EQ(first.reason, StopReason::budget) << board::describe(first);
    // After 332 passes the count is 2 + 996 = 998, and one more pass would make 1001, over the
    // budget. The checks allow 998 to 1000, and the pc at the loop's head fits 998.
    EXPECT_LE(first.instructions, 1000u);
    EXPECT_GT(first.instructions, 1000u - 3u);
    EXPECT_EQ(first.pc, at(2));  // stopped before a pass of the loop
    // Goes on without a new boot. The count carries over from the first run, so it ends at the
    // whole program's 3003.
    const StopResult rest = board.run();
    ASSERT_EQ(rest.reason, StopReason::wait) << board::describe(rest);
    EXPECT_EQ(rest.instructions, whole);
}

// A later run's budget counts from where the earlier one stopped; the
// largest budget is no limit, not one that wraps the counter to a stop.
TEST_F(BoardTest, TheLargestBudgetOnALaterRunIsNoLimit) {
    const std::uint64_t whole = 2 + 1000 * 3 + 1;
    ASSERT_EQ(run(counting_loop(1000), {}, 1000).reason, StopReason::budget);
    // The counter already stands near 1000, so a 64-bit sum with this budget would wrap: 998 +
    // (2^64 - 1) gives 997, a limit already passed.
    const StopResult rest = board.run(std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(rest.reason, StopReason::wait) << board::describe(rest);
    EXPECT_EQ(rest.instructions, whole);
}

TEST_F(BoardTest, BreakpointStopsAtItsAddressEveryTimeWithExactCounts) {
    board.add_breakpoint(at(3));  // the bne, in the middle of the loop's block
    board.load_raw(mips::to_bytes(counting_loop(3)), program_address);
    board.boot(program_address);
    // Each stop comes before the bne runs, with counts 3, 6 and 9. Running on from a breakpoint
    // must first execute the instruction there, or the second pass would stop at once with the
    // count unchanged.
    for (std::uint32_t pass = 1; pass <= 3; ++pass) {
        const StopResult stop = board.run(budget);
        ASSERT_EQ(stop.reason, StopReason::breakpoint) << board::describe(stop);
        EXPECT_EQ(stop.pc, at(3));
        EXPECT_EQ(stop.instructions, 2u + 3u * (pass - 1) + 1u);
        EXPECT_EQ(board.reg(Gpr::t0), pass);
    }
    // CP0 read-back at a breakpoint leaves the run to go on unchanged.
    EXPECT_EQ(board.status() & 0x10000000u, 0u);
    board.remove_breakpoint(at(3));
    const StopResult end = board.run(budget);
    ASSERT_EQ(end.reason, StopReason::wait) << board::describe(end);
    EXPECT_EQ(end.instructions, 2u + 3u * 3u + 1u);
}

// Stores into three lines, then copies a cleaning routine to another
// address and runs it there, as the loader runs its relocated copy: the
// board finds cache and sync instructions in code the guest wrote.
TEST_F(BoardTest, RecordsCacheOperationsAndSyncInOrderWithStores) {
    constexpr std::uint32_t lines = 0x80200000, copy_address = 0x80300000;
    // Cleans one 32-byte line per pass. The bne compares before its delay slot moves t0 on, so t1
    // holds the address of the last line, not the end: lines, lines + 32 and lines + 64 are all
    // cleaned.
    const Code clean = {cache(board::hit_writeback_inv_d, 0, Gpr::t0), cache(board::hit_invalidate_i, 0, Gpr::t0),
                        bne(Gpr::t0, Gpr::t1, -3), addiu(Gpr::t0, Gpr::t0, 32), sync_insn, wait_insn};
    Code c;
    li(c, Gpr::t0, lines);
    li(c, Gpr::t1, lines + 2 * 32);
    for (int i = 0; i < 3; ++i) c.push_back(sw(Gpr::t0, 32 * i + 4, Gpr::t0));
    // The routine's address depends on the length of the code before it, still unknown here. Since
    // li emits two words for every value, both can be patched later without moving anything.
    const std::size_t source_at = c.size();
    li(c, Gpr::t3, 0);  // patched below: the address of `clean`
    li(c, Gpr::t4, copy_address);
    li(c, Gpr::t5, copy_address + 4 * static_cast<std::uint32_t>(clean.size()));
    // Copies one word per pass, six in all. t4 moves on before the compare and t3 in the delay
    // slot; the offset of -4 leads back to this lw.
    c.push_back(lw(Gpr::t6, 0, Gpr::t3));
    c.push_back(sw(Gpr::t6, 0, Gpr::t4));
    c.push_back(addiu(Gpr::t4, Gpr::t4, 4));
    c.push_back(bne(Gpr::t4, Gpr::t5, -4));
    c.push_back(addiu(Gpr::t3, Gpr::t3, 4));  // delay slot
    li(c, Gpr::t2, copy_address);
    c.push_back(jr(Gpr::t2));
    c.push_back(nop);
    // Must be taken just before the routine is appended, when the size is the index of its first
    // word: 22 here, so 0x80100058.
    const std::uint32_t clean_address = at(c.size());
    c[source_at] = lui(Gpr::t3, clean_address >> 16);
    c[source_at + 1] = ori(Gpr::t3, Gpr::t3, clean_address & 0xffff);
    c.insert(c.end(), clean.begin(), clean.end());

    board.track_writes(lines, lines + 3 * 32);
    const StopResult stop = run(c);
    ASSERT_EQ(stop.reason, StopReason::wait) << board::describe(stop);
    // The wait is word 5 of the copy, so the pc after it is 6 * 4 = 24 bytes in. An address in the
    // copy shows that the relocated code ran, not its source.
    EXPECT_EQ(stop.pc, copy_address + 24);

    const auto& ops = board.cache_operations();
    ASSERT_EQ(ops.size(), 6u);
    // Two operations per line, data cache first. For i = 3 that is the instruction cache operation
    // on the second line, at lines + 32, issued from copy_address + 4.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].op, i % 2 == 0 ? board::hit_writeback_inv_d : board::hit_invalidate_i);
        EXPECT_EQ(ops[i].address, lines + 32 * (i / 2));
        EXPECT_EQ(ops[i].pc, copy_address + 4 * (i % 2));
        if (i > 0) {
            EXPECT_GT(ops[i].sequence, ops[i - 1].sequence);
        }
    }
    const board::WriteTracking& w = board.writes();
    EXPECT_EQ(w.stores_inside, 3u);
    EXPECT_EQ(w.stores_outside, clean.size());  // the copy
    // Sequence numbers are compared across kinds of event: the last store into the lines must come
    // before the first cache operation, and the sync after the last one.
    EXPECT_LT(w.last_store_in(lines, lines + 96), ops.front().sequence);
    ASSERT_EQ(board.syncs().size(), 1u);
    EXPECT_GT(board.syncs()[0].sequence, ops.back().sequence);
    EXPECT_EQ(board.syncs()[0].pc, copy_address + 16);
    EXPECT_EQ(*w.lowest_inside, lines + 4);
    // The bounds are byte addresses and the upper one is inclusive: the last sw covers lines + 68
    // to lines + 71.
    EXPECT_EQ(*w.highest_inside, lines + 64 + 7);
}

TEST_F(BoardTest, WriteTrackingSeesStoresOutsideItsRange) {
    Code c;
    li(c, Gpr::t0, 0x80200000);
    c.push_back(sb(Gpr::t0, 31, Gpr::t0));  // last byte of the first line
    c.push_back(sw(Gpr::t0, 32, Gpr::t0));  // just past the range
    c.push_back(wait_insn);
    // The end of the range is exclusive, so the byte at offset 31 counts as inside and the word at
    // offset 32 as outside.
    board.track_writes(0x80200000, 0x80200020);
    const StopResult stop = run(c);
    ASSERT_EQ(stop.reason, StopReason::wait) << board::describe(stop);
    const board::WriteTracking& w = board.writes();
    EXPECT_EQ(w.stores_inside, 1u);
    EXPECT_EQ(w.stores_outside, 1u);
    EXPECT_EQ(w.first_outside, 0x80200020u);
    // One stored byte is enough for written() to be true; it does not ask that the whole range was
    // stored to.
    EXPECT_TRUE(w.written(0x80200000, 0x80200020));
    // Tracking records a store outside the range but does not block it: the word holds t0's value.
    EXPECT_EQ(board.read32(0x80200020), 0x80200000u);
}

TEST_F(BoardTest, BootSetsRegistersStatusAndConfig) {
    board::BootState state;
    // The values differ from one another, so a register loaded from the wrong field shows up.
    state.args = {1, 2, 3, 0xffffffff};
    state.saved = {10, 11, 12, 13, 14, 15, 16, 17};
    state.gp = 0x80001000;
    state.fp = 0x80002000;
    state.sp = 0x80003000;
    state.status = 0x0040ff01;
    state.config_k0 = 3;
    const StopResult stop = run({wait_insn}, state);
    ASSERT_EQ(stop.reason, StopReason::wait) << board::describe(stop);
    EXPECT_EQ(stop.instructions, 1u);  // the board's own set-up is not counted
    // Relies on a0 to a3, and below s0 to s7, having consecutive register numbers.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(board.reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::a0) + i)), state.args[i]);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(board.reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::s0) + i)), state.saved[i]);
    EXPECT_EQ(board.reg(Gpr::gp), state.gp);
    EXPECT_EQ(board.reg(Gpr::fp), state.fp);
    EXPECT_EQ(board.reg(Gpr::sp), state.sp);
    EXPECT_EQ(board.status(), 0x0040ff01u);
    // K0 is the low three bits of Config, so the other bits are masked off.
    EXPECT_EQ(board.config() & 7u, 3u);
    EXPECT_EQ(board.reg(Gpr::k0), 0u);  // read-back leaves k0 as it was
}

TEST_F(BoardTest, HostWritesReplaceCodeThatAlreadyRan) {
    ASSERT_EQ(run({addiu(Gpr::v0, Gpr::zero, 1), wait_insn}).reason, StopReason::wait);
    EXPECT_EQ(board.reg(Gpr::v0), 1u);
    // The second program goes to the same address as the first. Had the board kept what it decoded
    // from the old words, v0 would still be 1.
    const StopResult again = run({addiu(Gpr::v0, Gpr::zero, 2), wait_insn});
    ASSERT_EQ(again.reason, StopReason::wait);
    EXPECT_EQ(board.reg(Gpr::v0), 2u);
}

TEST(BoardSetup, RamSizeIsChosenAndChecked) {
    // The address is about 40.8 MiB into kseg0, well inside the 64 MiB asked for.
    Board big(64 * board::mib);
    big.write32(0x828d0414, 0x12345678);  // the largest model workspace's last word
    EXPECT_EQ(big.read32(0x828d0414), 0x12345678u);
    Board small;
    // An address past the end of RAM gives a runtime_error. A size the board does not accept, or
    // an address outside the directly mapped segments such as 0x00001000, gives an
    // invalid_argument.
    EXPECT_THROW(small.write32(0x83000000, 0), std::runtime_error);
    EXPECT_THROW(Board(1000), std::invalid_argument);
    EXPECT_THROW(small.read32(0x00001000), std::invalid_argument);
}

}  // namespace
