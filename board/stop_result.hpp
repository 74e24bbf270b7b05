// How a run of the emulated board ended: the reason, and for a fault what
// and where.
#pragma once

#include <cstdint>
#include <string>

namespace board {

enum class StopReason {
    hand_off,    // PC reached the kernel load address by a jump from the
                 // relocated image (at or above the link base)
    halt,        // a branch to itself (halt_instruction) was entered
    fault,       // unmapped or misaligned access, reserved instruction, ...
    wait,        // the guest executed `wait`
    breakpoint,  // PC reached a breakpoint address
    budget,      // the instruction budget ran out
};

std::string to_string(StopReason reason);

enum class FaultKind {
    none,
    read_unmapped,
    write_unmapped,
    fetch_unmapped,
    address_error_load,   // misaligned load (or fetch), or a user address
    address_error_store,  // misaligned store
    tlb_miss_load,        // a mapped (user or KSEG2/3) address, load or fetch
    tlb_miss_store,       // the same on a store
    reserved_instruction,
    other_exception,
};

std::string to_string(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::none;
    // The faulting instruction. For memory faults the board finds it as
    // the first load or store of the faulting block whose address, from
    // the registers at the fault, is the faulting address; for a reserved
    // instruction it is the last instruction of the block.
    std::uint32_t pc = 0;
    std::uint32_t address = 0;   // the data or fetch address, if any
    std::uint32_t exception = 0; // the emulator's exception number, if any
};

struct StopResult {
    StopReason reason = StopReason::budget;
    // Where execution stands: the next instruction to run (the breakpoint,
    // the kernel entry, the instruction after `wait`), the halt's branch,
    // or the faulting instruction.
    std::uint32_t pc = 0;
    Fault fault;
    std::uint64_t instructions = 0;  // executed since the board was made
};

// One line on how the run ended, e.g. "hand-off at 0x80060000".
std::string describe(const StopResult& result);

}  // namespace board
