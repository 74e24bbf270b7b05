// Faults: the emulator ends the run instead of delivering an exception, so
// the board notes what its hooks saw (an unmapped access, an exception
// number) and works out the faulting instruction from the last block.
#include "engine.hpp"
#include "mips_encoding.hpp"

namespace board {
namespace {

// The emulator's exception numbers (as its intr hook reports them).
constexpr std::uint32_t exception_address_error_load = 12;
constexpr std::uint32_t exception_address_error_store = 13;
constexpr std::uint32_t exception_reserved_instruction = 20;
constexpr std::uint32_t exception_tlb_load = 26;
constexpr std::uint32_t exception_tlb_store = 27;

FaultKind data_fault_kind(std::uint32_t exception) {
    switch (exception) {
    case exception_address_error_load: return FaultKind::address_error_load;
    case exception_address_error_store: return FaultKind::address_error_store;
    case exception_tlb_load: return FaultKind::tlb_miss_load;
    case exception_tlb_store: return FaultKind::tlb_miss_store;
    default: return FaultKind::none;
    }
}

}  // namespace

bool Board::Hooks::unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user) {
    of(user).engine_->unmapped = std::make_pair(type, static_cast<std::uint32_t>(address));
    return false;
}

void Board::Hooks::interrupt(uc_engine* uc, std::uint32_t number, void* user) {
    of(user).engine_->exception = number;
    uc_emu_stop(uc);
}

Fault Board::locate_fault(int error) {
    Engine& e = *engine_;
    const auto err = static_cast<uc_err>(error);
    Fault fault;
    const std::optional<std::uint32_t> exception = e.exception;  // cp0() below runs code
    const std::uint32_t block_end = e.last_block + e.last_block_size;
    // The first load or store of the faulting block whose address is
    // `address`; the block was counted whole, so take off what did not run.
    auto memory_instruction = [&](std::uint32_t address) {
        for (std::uint32_t at = e.last_block; at < block_end; at += mips::instruction_bytes) {
            const std::uint32_t word = e.word_at(at);
            const auto width = mips::access_width(word);
            if (width == 0) continue;
            const std::uint32_t effective = e.gpr(mips::rs(word)) + mips::offset(word);
            if (address - effective < width) return at;
        }
        return e.last_block;
    };
    auto uncount_from = [&](std::uint32_t pc) {
        if (pc >= e.last_block && pc < block_end) instructions_ -= (block_end - pc) / mips::instruction_bytes;
    };

    if (e.unmapped && (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED)) {
        fault.kind = err == UC_ERR_READ_UNMAPPED ? FaultKind::read_unmapped : FaultKind::write_unmapped;
        fault.address = e.unmapped->second;
        fault.pc = memory_instruction(fault.address);
        uncount_from(fault.pc);
    } else if (e.unmapped && err == UC_ERR_FETCH_UNMAPPED) {
        fault.kind = FaultKind::fetch_unmapped;
        fault.address = fault.pc = e.unmapped->second;
    } else if (exception && data_fault_kind(*exception) != FaultKind::none) {
        fault.kind = data_fault_kind(*exception);
        fault.exception = *exception;
        fault.address = cp0(mips::cp0_badvaddr);
        const std::uint32_t pc = memory_instruction(fault.address);
        // No load or store matches: the fetch itself was misaligned.
        fault.pc = pc == e.last_block && mips::access_width(e.word_at(pc)) == 0 ? fault.address : pc;
        uncount_from(fault.pc);
    } else {
        // A reserved instruction (or any other exception) ends its block.
        fault.kind = exception && *exception == exception_reserved_instruction ? FaultKind::reserved_instruction
                     : err == UC_ERR_INSN_INVALID                                   ? FaultKind::reserved_instruction
                                                                                     : FaultKind::other_exception;
        fault.exception = exception.value_or(0);
        fault.pc = block_end - mips::instruction_bytes;
        uncount_from(fault.pc);
    }
    return fault;
}

}  // namespace board
