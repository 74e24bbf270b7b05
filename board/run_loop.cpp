// Running the guest: the block hook that counts instructions and finds the
// hand-off, the halt and the end of the budget; breakpoints; and the loop
// that restarts the emulator after new cache and sync hooks.
#include <algorithm>
#include <limits>

#include "engine.hpp"
#include "memory_map.hpp"
#include "mips_encoding.hpp"

namespace board {
namespace {

// What the emulator retranslates after new hooks: one page from the block,
// more than one translated block spans.
constexpr std::uint32_t retranslated_bytes = page_size;
using mips::instruction_bytes;

}  // namespace

// Every block: count its instructions, and stop before it for the budget,
// the hand-off, the halt or a block with unhooked cache/sync.
void Board::Hooks::block(uc_engine*, std::uint64_t address64, std::uint32_t size, void* user) {
    Board& b = of(user);
    Engine& e = *b.engine_;
    if (e.board_code) return;
    const auto address = static_cast<std::uint32_t>(address64);
    const std::uint32_t count = size / instruction_bytes;

    if (b.budget_end_ != 0 && b.instructions_ + count > b.budget_end_)
        return e.request_stop(StopReason::budget, address);
    if (address == memory_map::kernel_load_address && e.last_block >= memory_map::link_base) {
        e.last_block = 0;  // going on runs the kernel, no second hand-off
        return e.request_stop(StopReason::hand_off, address);
    }
    if (size == 2 * instruction_bytes && address == e.last_block && address != e.not_halt) {
        if (e.word_at(address) == halt_instruction) return e.request_stop(StopReason::halt, address);
        e.not_halt = address;
    }
    Engine::ScanSlot& slot = e.scanned[(address / instruction_bytes) % scan_slots];
    if (slot.address != address || slot.size != size) {
        slot = {address, size};
        if (scan_block(e, address, size)) {
            e.rescan_at = address;
            uc_emu_stop(e.uc);
            return;
        }
    }
    b.instructions_ += count;
    e.last_block = address;
    e.last_block_size = size;
}

void Board::Hooks::breakpoint(uc_engine*, std::uint64_t address64, std::uint32_t, void* user) {
    Board& b = of(user);
    Engine& e = *b.engine_;
    const auto address = static_cast<std::uint32_t>(address64);
    if (e.board_code) return;
    if (e.skip_breakpoint_once && address == e.resume_from) {
        e.skip_breakpoint_once = false;
        return;
    }
    // The block was counted whole; its instructions from here on have
    // not run yet.
    b.instructions_ -= (e.last_block + e.last_block_size - address) / instruction_bytes;
    e.last_block_size = address - e.last_block;
    e.request_stop(StopReason::breakpoint, address);
}

StopResult Board::run(std::uint64_t budget) {
    Engine& e = *engine_;
    // A budget beyond the counter's reach is no limit in practice.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - instructions_;
    budget_end_ = budget == 0 ? 0 : instructions_ + std::min(budget, room);
    e.clear_scan();
    e.stop.reset();
    e.exception.reset();
    e.unmapped.reset();
    e.resume_from = resume_pc_;
    e.skip_breakpoint_once = e.breakpoints.count(resume_pc_) != 0;

    for (;;) {
        const uc_err err = uc_emu_start(e.uc, resume_pc_, 0, 0, 0);
        if (e.rescan_at) {
            // Hook the newly found cache and sync instructions, drop the
            // code translated without them and run the block again.
            hook_found_instructions();
            const std::uint32_t block = *e.rescan_at;
            uc_ctl_remove_cache(e.uc, block, block + retranslated_bytes);
            e.rescan_at.reset();
            e.scanned[(block / instruction_bytes) % scan_slots] = {};
            resume_pc_ = block;
            continue;
        }
        StopResult result;
        if (e.stop) {
            result.reason = e.stop->reason;
            result.pc = e.stop->pc;
        } else if (err == UC_ERR_OK && !e.exception) {
            result.reason = StopReason::wait;
            uc_reg_read(e.uc, UC_MIPS_REG_PC, &result.pc);
        } else {
            result.reason = StopReason::fault;
            result.fault = locate_fault(err);
            result.pc = result.fault.pc;
        }
        resume_pc_ = result.pc;
        result.instructions = instructions_;
        return result;
    }
}

void Board::add_breakpoint(std::uint32_t address) {
    Engine& e = *engine_;
    if (e.breakpoints.count(address)) return;
    uc_hook h;
    check(uc_hook_add(e.uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::breakpoint), this, address, address),
          "breakpoint");
    e.breakpoints[address] = h;
    uc_ctl_remove_cache(e.uc, address, address + instruction_bytes);
}

void Board::remove_breakpoint(std::uint32_t address) {
    Engine& e = *engine_;
    auto it = e.breakpoints.find(address);
    if (it == e.breakpoints.end()) return;
    uc_hook_del(e.uc, it->second);
    e.breakpoints.erase(it);
    uc_ctl_remove_cache(e.uc, address, address + instruction_bytes);
}

}  // namespace board
