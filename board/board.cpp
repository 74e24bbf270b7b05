/*
 * Emulates a big-endian MIPS 24Kc board with RAM, a UART and a small boot ROM on top of the
 * Unicorn engine, and records what the loaded program does. A caller loads an image, calls boot to
 * set CP0 and the registers, then calls run, which returns at a hand-off, halt, wait, breakpoint,
 * fault or spent budget and can be called again to go on from there. Callbacks in Hooks run inside
 * uc_emu_start and leave their findings in Engine, which run reads afterwards. A block is counted
 * before it executes, so whatever stops inside one must take the unexecuted instructions off
 * again.
 */
#include "board.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "elf_file.hpp"
#include "memory_map.hpp"
#include "mips_encoding.hpp"
#include "uart_registers.hpp"

namespace board {
namespace {

// KSEG0 (cached) and KSEG1 (uncached) both map the low 512 MiB.
constexpr std::uint32_t kseg0_base = 0x80000000;
// First address past KSEG1, the exclusive upper limit in physical().
constexpr std::uint32_t kseg2_base = 0xC0000000;
// Dropping the top three bits makes both aliases equal: 0x80001000 and 0xA0001000 become 0x1000.
constexpr std::uint32_t physical_mask = 0x1FFFFFFF;

// Also the ceiling for RAM, which is mapped from physical address 0 and must not run into the
// device.
constexpr std::uint32_t uart_physical = uart::base & physical_mask;
constexpr std::uint32_t device_window = 0x1000;
constexpr std::uint32_t lsr_temt = 0x40;  // transmitter empty, set with THR empty

// The board's own code lies in a small "boot ROM" at the reset vector,
// outside any RAM size the board allows: the set-up before the entry at
// its start, and one `mfc0 k0, $n, sel; wait` pair per CP0 register from
// cp0_stubs_offset on.
constexpr std::uint32_t rom_physical = 0x1FC00000;
// The uncached KSEG1 alias of rom_physical. The ROM is filled through the physical address and
// executed through this one.
constexpr std::uint32_t rom_address = 0xBFC00000;
constexpr std::uint32_t rom_size = 0x1000;
constexpr std::uint32_t cp0_stubs_offset = 0x800;
// Two instructions of 4 bytes, the mfc0 and its wait.
constexpr std::uint32_t cp0_stub_size = 8;
constexpr unsigned cp0_selects = 8;
// 32 registers with 8 selects of 8 bytes take 0x800 bytes, so the stubs starting at 0x800 end
// exactly at 0x1000.
static_assert(cp0_stubs_offset + 32 * cp0_selects * cp0_stub_size == rom_size);

// The emulator's exception numbers (as its intr hook reports them).
constexpr std::uint32_t exception_address_error_load = 12;
constexpr std::uint32_t exception_address_error_store = 13;
constexpr std::uint32_t exception_reserved_instruction = 20;
constexpr std::uint32_t exception_tlb_load = 26;
constexpr std::uint32_t exception_tlb_store = 27;

// The result none means that the exception is not about a data or fetch address, and locate_fault
// then takes its last branch.
FaultKind data_fault_kind(std::uint32_t exception) {
    switch (exception) {
    case exception_address_error_load: return FaultKind::address_error_load;
    case exception_address_error_store: return FaultKind::address_error_store;
    case exception_tlb_load: return FaultKind::tlb_miss_load;
    case exception_tlb_store: return FaultKind::tlb_miss_store;
    default: return FaultKind::none;
    }
}

// Blocks already scanned for cache and sync instructions (direct-mapped).
constexpr std::size_t scan_slots = 4096;

// The host-side memory calls of the emulator are given physical addresses here, so the Board
// methods translate through this function first. Addresses from 0x80000000 up to but not including
// 0xC0000000 pass.
std::uint32_t physical(std::uint32_t address) {
    if (address < kseg0_base || address >= kseg2_base)
        throw std::invalid_argument("board: address " + mips::hex(address) +
                                    " is not in KSEG0 or KSEG1 (no TLB is set up)");
    return address & physical_mask;
}

// Turns an emulator error into an exception. The callbacks in Hooks do not call it, because an
// exception should not unwind through the emulator's C frames.
void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("board: ") + what + ": " + uc_strerror(err));
}

}  // namespace

// The emulator handle and the state that the callbacks and the Board methods exchange. The
// callbacks write it during uc_emu_start, and run and locate_fault read it once that call has
// returned.
struct Board::Engine {
    uc_engine* uc = nullptr;
    std::vector<uc_hook> hooks;

    // Set by run_board_code. While it is true, the block, breakpoint, cache, sync and store
    // callbacks return at once, so the figures cover the loaded program alone.
    bool board_code = false;  // the board's own instructions are running

    struct Stop {
        StopReason reason;
        std::uint32_t pc;
    };
    // Empty after uc_emu_start returns means that no callback asked for a stop, which leaves a
    // wait instruction or a fault as the cause.
    std::optional<Stop> stop;
    std::optional<std::uint32_t> rescan_at;  // restart here after new hooks
    // Addresses found by the block callback that still need a hook. run installs the hooks and
    // empties both lists.
    std::vector<std::uint32_t> pending_cache, pending_sync;

    // The block counted last, which is where a breakpoint or fault lies when it strikes. Zero as
    // the address stands for no previous block.
    std::uint32_t last_block = 0, last_block_size = 0;
    std::uint32_t not_halt = 0;  // last two-instruction self-loop that is no halt

    struct ScanSlot {
        std::uint32_t address = 0, size = 0;
    };
    // A collision costs no more than a repeated scan. Blocks 16 KiB apart share a slot, since 4096
    // slots cover one word each.
    std::vector<ScanSlot> scanned = std::vector<ScanSlot>(scan_slots);
    // Keeps a rescan from reporting the same instruction again; without it a block with a cache
    // instruction would be restarted forever.
    std::set<std::uint32_t> hooked;  // addresses with a cache or sync hook

    std::map<std::uint32_t, uc_hook> breakpoints;
    // Set when a run starts on a breakpoint. Without it, continuing from a breakpoint would stop
    // at the same place with no progress.
    bool skip_breakpoint_once = false;
    std::uint32_t resume_from = 0;

    std::optional<std::uint32_t> exception;
    std::optional<std::pair<uc_mem_type, std::uint32_t>> unmapped;
    bool write_hook = false;

    // Needed when code may have changed. An empty slot has size 0 and so matches no real block.
    void clear_scan() {
        std::fill(scanned.begin(), scanned.end(), ScanSlot{});
        not_halt = 0;
    }
    // The reason is stored because uc_emu_stop makes uc_emu_start return without an error, which
    // by itself would look like a wait.
    void request_stop(StopReason reason, std::uint32_t pc) {
        stop = Stop{reason, pc};
        uc_emu_stop(uc);
    }
    std::uint32_t gpr(unsigned index) const {
        std::uint32_t value = 0;
        if (index != 0) uc_reg_read(uc, UC_MIPS_REG_0 + static_cast<int>(index), &value);
        return value;
    }
    // Puts the word together in big-endian order, so bytes 24 02 00 01 give 0x24020001. Unreadable
    // memory gives 0, the encoding of nop, which is neither a cache nor a sync instruction.
    std::uint32_t word_at(std::uint32_t address) const {
        std::uint8_t b[4] = {};
        if (uc_mem_read(uc, address & physical_mask, b, 4) != UC_ERR_OK) return 0;
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
};

// The emulator's callbacks; `user` is the Board.
struct Board::Hooks {
    static Board& of(void* user) { return *static_cast<Board*>(user); }

    // Every block: count its instructions, and stop before it for the
    // budget, the hand-off, the halt or a block with unhooked cache/sync.
    static void block(uc_engine*, std::uint64_t address64, std::uint32_t size, void* user) {
        Board& b = of(user);
        Engine& e = *b.engine_;
        if (e.board_code) return;
        const auto address = static_cast<std::uint32_t>(address64);
        const std::uint32_t count = size / 4;

        // Checked before the block runs, so the budget is not exceeded, though the run may end a
        // little short of it. With 98 counted, a limit of 100 and a block of 5, it stops at 98.
        if (b.budget_end_ != 0 && b.instructions_ + count > b.budget_end_)
            return e.request_stop(StopReason::budget, address);
        // A jump to the load address counts as the hand-off only when the previous block lay at or
        // above link_base, where the linked loader runs. A branch to the same address from lower
        // memory does not count.
        if (address == memory_map::kernel_load_address && e.last_block >= memory_map::link_base) {
            e.last_block = 0;  // going on runs the kernel, no second hand-off
            return e.request_stop(StopReason::hand_off, address);
        }
        // A halt is a branch to itself plus its delay slot, 8 bytes in all, and is recognised when
        // the block is entered a second time in a row. A loop of that shape with another first
        // word is remembered in not_halt, so its memory is not read on each turn.
        if (size == 2 * 4 && address == e.last_block && address != e.not_halt) {
            if (e.word_at(address) == halt_instruction) return e.request_stop(StopReason::halt, address);
            e.not_halt = address;
        }
        // The scan comes before the counting because a block with new findings is restarted and
        // passes through here again; counted earlier, it would be counted twice.
        Engine::ScanSlot& slot = e.scanned[(address >> 2) % scan_slots];
        // The size is compared too, since the same start address can be translated as a longer or
        // shorter block.
        if (slot.address != address || slot.size != size) {
            slot = {address, size};
            for (std::uint32_t at = address; at < address + size; at += 4) {
                if (e.hooked.count(at)) continue;
                const std::uint32_t word = e.word_at(at);
                if (mips::is_cache(word)) e.pending_cache.push_back(at);
                else if (mips::is_sync(word)) e.pending_sync.push_back(at);
            }
            if (!e.pending_cache.empty() || !e.pending_sync.empty()) {
                e.rescan_at = address;
                uc_emu_stop(e.uc);
                return;
            }
        }
        // The whole block is counted in advance. Breakpoints and faults inside it correct the
        // number later.
        b.instructions_ += count;
        e.last_block = address;
        e.last_block_size = size;
    }

    static void breakpoint(uc_engine*, std::uint64_t address64, std::uint32_t, void* user) {
        Board& b = of(user);
        Engine& e = *b.engine_;
        const auto address = static_cast<std::uint32_t>(address64);
        if (e.board_code) return;
        // Lets the first arrival at the resume address pass, then clears the flag so that the next
        // arrival stops.
        if (e.skip_breakpoint_once && address == e.resume_from) {
            e.skip_breakpoint_once = false;
            return;
        }
        // The block was counted whole; its instructions from here on have
        // not run yet.
        b.instructions_ -= (e.last_block + e.last_block_size - address) / 4;
        // Shortens the recorded block to the part that ran. For a block at 0x100 of 0x20 bytes and
        // a breakpoint at 0x110, four of the eight instructions are taken off and the size becomes
        // 0x10.
        e.last_block_size = address - e.last_block;
        e.request_stop(StopReason::breakpoint, address);
    }

    static void cache(uc_engine*, std::uint64_t address64, std::uint32_t, void* user) {
        Board& b = of(user);
        Engine& e = *b.engine_;
        const auto address = static_cast<std::uint32_t>(address64);
        const std::uint32_t word = e.word_at(address);
        if (e.board_code || !mips::is_cache(word)) return;  // code changed under the hook
        // The operation code of a cache instruction sits in the field where other instructions
        // have rt. The sequence number is shared with syncs and tracked stores, so their order can
        // be compared later.
        b.cache_ops_.push_back(CacheOperation{++b.sequence_, address, mips::rt(word),
                                              e.gpr(mips::rs(word)) + mips::offset(word)});
    }

    static void sync(uc_engine*, std::uint64_t address64, std::uint32_t, void* user) {
        Board& b = of(user);
        Engine& e = *b.engine_;
        const auto address = static_cast<std::uint32_t>(address64);
        if (e.board_code || !mips::is_sync(e.word_at(address))) return;
        b.syncs_.push_back(SyncOperation{++b.sequence_, address});
    }

    // Files each store under the tracked range or outside it. It takes effect once track_writes
    // has installed it; stores before that get no sequence number.
    static void store(uc_engine*, uc_mem_type, std::uint64_t address64, int size, std::int64_t, void* user) {
        Board& b = of(user);
        if (b.engine_->board_code) return;
        const std::uint32_t phys = static_cast<std::uint32_t>(address64) & physical_mask;
        // Console output is not a memory write, so it is left out before a sequence number is used
        // up.
        if (phys >= uart_physical && phys < uart_physical + device_window) return;
        WriteTracking& t = b.tracking_;
        const std::uint64_t sequence = ++b.sequence_;
        // The comparison is between physical addresses, so a store through either the cached or
        // the uncached alias is recognised.
        const std::uint32_t begin = t.begin & physical_mask, end = begin + (t.end - t.begin);
        const std::uint32_t last = phys + static_cast<std::uint32_t>(size) - 1;
        // Both the first and the last byte must lie in the range; a store across its edge counts
        // as outside.
        if (phys >= begin && last < end) {
            ++t.stores_inside;
            for (std::uint32_t line = (phys - begin) / 32; line <= (last - begin) / 32; ++line) {
                // Zero means that the line has not been stored to, which works because the number
                // is incremented before use.
                if (t.first_sequence[line] == 0) t.first_sequence[line] = sequence;
                t.last_sequence[line] = sequence;
            }
            // Translated back into the segment of the range's begin, so the reported limits are
            // comparable with it whichever alias the store used.
            const std::uint32_t virt = t.begin + (phys - begin);
            if (!t.lowest_inside || virt < *t.lowest_inside) t.lowest_inside = virt;
            const std::uint32_t virt_last = virt + static_cast<std::uint32_t>(size) - 1;
            if (!t.highest_inside || virt_last > *t.highest_inside) t.highest_inside = virt_last;
        } else {
            ++t.stores_outside;
            if (!t.first_outside) t.first_outside = static_cast<std::uint32_t>(address64);
        }
    }

    // Returning false leaves the access unhandled, so uc_emu_start ends with an unmapped-memory
    // error. The address is kept here for locate_fault.
    static bool unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user) {
        of(user).engine_->unmapped = std::make_pair(type, static_cast<std::uint32_t>(address));
        return false;
    }

    // Once this hook has taken an exception, the emulator would carry on, so the stop is explicit.
    // uc_emu_start may then return without an error, and run therefore tests the stored number as
    // well.
    static void interrupt(uc_engine* uc, std::uint32_t number, void* user) {
        of(user).engine_->exception = number;
        uc_emu_stop(uc);
    }

    static std::uint64_t uart_read(uc_engine*, std::uint64_t offset, unsigned, void* user) {
        Board& b = of(user);
        // Registers other than the line status read as zero and do not use up the busy count.
        if (offset != uart::lsr_offset) return 0;
        ++b.lsr_reads_;
        // After hold_uart_busy(3), three status reads return 0 and the fourth shows an empty
        // transmitter.
        if (b.busy_reads_left_ > 0) {
            --b.busy_reads_left_;
            return 0;
        }
        return uart::LSR_THR_EMPTY | lsr_temt;
    }

    static void uart_write(uc_engine*, std::uint64_t offset, unsigned, std::uint64_t value, void* user) {
        Board& b = of(user);
        if (offset != uart::thr_offset) return;
        const auto word = static_cast<std::uint32_t>(value);
        const auto byte = static_cast<std::uint8_t>(word & 0xff);
        // The number of status reads so far is stored with the byte, so the difference between two
        // entries tells how often the status was polled in between.
        b.transmits_.push_back(Transmit{word, byte, b.lsr_reads_});
        b.console_.push_back(static_cast<char>(byte));
        if (b.console_callback_) b.console_callback_(byte);
    }
};

Board::Board(std::uint32_t ram_bytes) : engine_(std::make_unique<Engine>()), ram_bytes_(ram_bytes) {
    // The emulator maps memory in 4 KiB pages, and RAM may reach up to the UART but not over it.
    if (ram_bytes == 0 || ram_bytes % 4096 != 0 || ram_bytes > uart_physical)
        throw std::invalid_argument("board: RAM size must be a multiple of 4 KiB, at most " +
                                    std::to_string(uart_physical / mib) + " MiB");
    Engine& e = *engine_;
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &e.uc), "uc_open");
    // The model can be chosen only before the engine is initialised, so this has to stay ahead of
    // the memory mapping.
    check(uc_ctl_set_cpu_model(e.uc, UC_CPU_MIPS32_24KC), "CPU model 24Kc");
    check(uc_mem_map(e.uc, 0, ram_bytes, UC_PROT_ALL), "RAM");
    check(uc_mem_map(e.uc, rom_physical, rom_size, UC_PROT_READ | UC_PROT_EXEC), "boot ROM");
    // The emulator keeps this pointer for its callbacks, so the Board must stay at the same
    // address while the engine is open.
    check(uc_mmio_map(e.uc, uart_physical, device_window, Hooks::uart_read, this, Hooks::uart_write, this),
          "UART");

    // The order, select running fastest within a register, is what the address calculation in
    // cp0() relies on. The wait after each read ends the emulation.
    std::vector<std::uint32_t> stubs;
    for (unsigned number = 0; number < 32; ++number)
        for (unsigned select = 0; select < cp0_selects; ++select) {
            stubs.push_back(mips::mfc0(mips::k0, number, select));
            stubs.push_back(mips::wait);
        }
    const auto bytes = mips::to_bytes(stubs);
    check(uc_mem_write(e.uc, rom_physical + cp0_stubs_offset, bytes.data(), bytes.size()), "boot ROM");

    // A begin above the end, as in the defaults 1 and 0, tells the emulator to apply the hook to
    // every address.
    auto add = [&](int type, void* callback, std::uint64_t begin = 1, std::uint64_t end = 0) {
        uc_hook h;
        check(uc_hook_add(e.uc, &h, type, callback, this, begin, end), "hook");
        e.hooks.push_back(h);
    };
    add(UC_HOOK_BLOCK, reinterpret_cast<void*>(Hooks::block));
    add(UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(Hooks::unmapped));
    add(UC_HOOK_INTR, reinterpret_cast<void*>(Hooks::interrupt));
}

Board::~Board() {
    // Closing the engine releases its hooks too, so they are not deleted one by one.
    if (engine_ && engine_->uc) uc_close(engine_->uc);
}

LoadedImage Board::load_raw(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    const std::uint32_t phys = physical(address);
    // The sum is made in 64 bits, so a large size cannot wrap round and pass the test.
    if (std::uint64_t{phys} + bytes.size() > ram_bytes_)
        throw std::invalid_argument("board: " + std::to_string(bytes.size()) + " bytes at " + mips::hex(address) +
                                    " do not fit in " + std::to_string(ram_bytes_ / mib) + " MiB of RAM");
    write(address, bytes);
    return LoadedImage{address, static_cast<std::uint32_t>(bytes.size()), address};
}

// Accepts a file with exactly one loadable segment, since the board places one contiguous image.
// The optional address moves that image away from where it was linked.
LoadedImage Board::load_elf(const elf::File& file, std::optional<std::uint32_t> load_address) {
    const elf::Segment* segment = nullptr;
    for (const elf::Segment& s : file.segments) {
        if (s.type != elf::pt_load) continue;
        if (segment) throw std::invalid_argument("board: the ELF file has more than one loadable segment");
        segment = &s;
    }
    if (!segment) throw std::invalid_argument("board: the ELF file has no loadable segment");
    // The unsigned subtraction covers both sides: an entry 4 bytes below vaddr becomes 0xFFFFFFFC
    // and fails like one past the end. The minimum of 1 still admits an entry at the start of a
    // segment without file bytes.
    if (file.entry - segment->vaddr >= std::max<std::uint32_t>(segment->filesz, 1))
        throw std::invalid_argument("board: the ELF entry " + mips::hex(file.entry) + " lies outside its segment");
    const std::uint32_t address = load_address.value_or(segment->vaddr);
    LoadedImage image = load_raw(segment->data, address);
    // The entry keeps its distance from the start of the segment when the image is loaded
    // elsewhere.
    image.entry = address + (file.entry - segment->vaddr);
    return image;
}

LoadedImage Board::load_elf_file(const std::string& path, std::optional<std::uint32_t> load_address) {
    return load_elf(elf::read_file(path), load_address);
}

// Runs ROM code until its wait instruction, with no time or instruction limit. It clears the
// stored exception, so a caller that still needs the old one must copy it first.
void Board::run_board_code(std::uint32_t address) {
    Engine& e = *engine_;
    e.board_code = true;
    e.exception.reset();
    const uc_err err = uc_emu_start(e.uc, address, 0, 0, 0);
    // Cleared before the error check, so that a throw does not leave the callbacks switched off.
    e.board_code = false;
    check(err, "board code");
    if (e.exception) throw std::runtime_error("board: its own code raised exception " + std::to_string(*e.exception));
}

// Prepares the CPU as a previous boot stage would leave it and notes where to start; the program
// itself first runs in run(). The instruction count is not reset.
void Board::boot(std::uint32_t entry, const BootState& state) {
    Engine& e = *engine_;
    using namespace mips;
    constexpr unsigned config_k0_bits = 3;  // K0 is bits 2..0
    // The two shifts clear the three K0 bits and keep the rest of Config: a low byte of 0x82
    // becomes 0x80, and a config_k0 of 3 makes it 0x83. The ehb after each mtc0 makes the change
    // take effect before the next instruction.
    const std::vector<std::uint32_t> setup = {
        mfc0(k0, cp0_config), srl(k0, k0, config_k0_bits), sll(k0, k0, config_k0_bits),
        ori(k0, k0, state.config_k0 & 7), mtc0(k0, cp0_config), ehb,
        lui(k0, state.status >> 16), ori(k0, k0, state.status & 0xffff), mtc0(k0, cp0_status), ehb,
        wait,
    };
    const auto bytes = to_bytes(setup);
    check(uc_mem_write(e.uc, rom_physical, bytes.data(), bytes.size()), "boot ROM");
    // A second boot writes different constants to the same address; without this the translation
    // of the earlier set-up would run.
    uc_ctl_remove_cache(e.uc, rom_address, rom_address + bytes.size());
    run_board_code(rom_address);

    for (unsigned i = 0; i < 4; ++i) set_reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::a0) + i), state.args[i]);
    for (unsigned i = 0; i < 8; ++i) set_reg(static_cast<Gpr>(static_cast<unsigned>(Gpr::s0) + i), state.saved[i]);
    set_reg(Gpr::gp, state.gp);
    set_reg(Gpr::fp, state.fp);
    set_reg(Gpr::sp, state.sp);
    set_reg(Gpr::ra, state.ra);
    // The set-up code used k0 as its scratch register, so the general registers are filled in
    // after it and k0 is cleared.
    set_reg(Gpr::k0, 0);
    resume_pc_ = entry;
    // A block from an earlier boot must not be taken for the one before the entry, which could
    // report a false hand-off or halt.
    e.last_block = 0;
}

StopResult Board::run(std::uint64_t budget) {
    Engine& e = *engine_;
    // The limit is stored as a running total; a budget of 0 means no limit.
    budget_end_ = budget ? instructions_ + budget : 0;
    e.clear_scan();
    e.stop.reset();
    e.exception.reset();
    e.unmapped.reset();
    e.resume_from = resume_pc_;
    e.skip_breakpoint_once = e.breakpoints.count(resume_pc_) != 0;

    // One turn is enough unless a block with unhooked cache or sync instructions is found, which
    // causes another.
    for (;;) {
        const uc_err err = uc_emu_start(e.uc, resume_pc_, 0, 0, 0);
        // Tested before anything else, because this stop also returns without an error and would
        // be taken for a wait.
        if (e.rescan_at) {
            // Hook the newly found cache and sync instructions, drop the
            // code translated without them and run the block again.
            auto add = [&](std::vector<std::uint32_t>& at, auto callback) {
                for (std::uint32_t address : at) {
                    uc_hook h;
                    check(uc_hook_add(e.uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(callback), this, address,
                                      address),
                          "code hook");
                    e.hooks.push_back(h);
                    e.hooked.insert(address);
                }
                // The block callback restarts as long as a list has entries, so leaving them would
                // loop without end.
                at.clear();
            };
            add(e.pending_cache, Hooks::cache);
            add(e.pending_sync, Hooks::sync);
            const std::uint32_t block = *e.rescan_at;
            // A code hook acts only on code translated after it was added.
            uc_ctl_remove_cache(e.uc, block, block + 4096);
            e.rescan_at.reset();
            e.scanned[(block >> 2) % scan_slots] = {};
            resume_pc_ = block;
            continue;
        }
        StopResult result;
        // A requested stop comes first, then a quiet end as a wait, and the rest is a fault.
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
        // The next run continues from here, which after a fault means trying the faulting
        // instruction again.
        resume_pc_ = result.pc;
        result.instructions = instructions_;
        return result;
    }
}

// Works out which instruction failed and corrects the count. The emulator reports the fault
// without an exact pc, so the candidates are the instructions of the block counted last.
Fault Board::locate_fault(int error) {
    Engine& e = *engine_;
    const auto err = static_cast<uc_err>(error);
    Fault fault;
    const std::optional<std::uint32_t> exception = e.exception;  // cp0() below runs code
    const std::uint32_t block_end = e.last_block + e.last_block_size;
    // The first load or store of the faulting block whose address is
    // `address`; the block was counted whole, so take off what did not run.
    auto memory_instruction = [&](std::uint32_t address) {
        for (std::uint32_t at = e.last_block; at < block_end; at += 4) {
            const std::uint32_t word = e.word_at(at);
            const auto width = mips::access_width(word);
            if (width == 0) continue;
            // Uses the registers as they stand at the fault, which are those the failing
            // instruction saw.
            const std::uint32_t effective = e.gpr(mips::rs(word)) + mips::offset(word);
            // The unsigned difference is below the width only for bytes that the access covers.
            // With a word access at 0x5000, address 0x5002 gives 2 and matches, while 0x4FFF wraps
            // round and does not.
            if (address - effective < width) return at;
        }
        return e.last_block;
    };
    auto uncount_from = [&](std::uint32_t pc) {
        // The faulting instruction did not complete and is taken off too: in a block from 0x100 to
        // 0x120 with a fault at 0x118, two go and six remain. A pc outside the block changes
        // nothing.
        if (pc >= e.last_block && pc < block_end) instructions_ -= (block_end - pc) / 4;
    };

    if (e.unmapped && (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED)) {
        fault.kind = err == UC_ERR_READ_UNMAPPED ? FaultKind::read_unmapped : FaultKind::write_unmapped;
        fault.address = e.unmapped->second;
        fault.pc = memory_instruction(fault.address);
        uncount_from(fault.pc);
    } else if (e.unmapped && err == UC_ERR_FETCH_UNMAPPED) {
        fault.kind = FaultKind::fetch_unmapped;
        // The jump's own block ran to its end, so nothing is taken off the count.
        fault.address = fault.pc = e.unmapped->second;
    } else if (exception && data_fault_kind(*exception) != FaultKind::none) {
        fault.kind = data_fault_kind(*exception);
        fault.exception = *exception;
        // BadVAddr holds the address that caused the exception. Reading it runs a ROM stub, which
        // leaves the instruction count and the recorded block alone.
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
        fault.pc = block_end - 4;
        uncount_from(fault.pc);
    }
    return fault;
}

void Board::add_breakpoint(std::uint32_t address) {
    Engine& e = *engine_;
    if (e.breakpoints.count(address)) return;
    uc_hook h;
    check(uc_hook_add(e.uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::breakpoint), this, address, address),
          "breakpoint");
    e.breakpoints[address] = h;
    // Code already translated has no call to the new hook, so it must be translated again. Removal
    // does the same to get rid of the call.
    uc_ctl_remove_cache(e.uc, address, address + 4);
}

void Board::remove_breakpoint(std::uint32_t address) {
    Engine& e = *engine_;
    auto it = e.breakpoints.find(address);
    if (it == e.breakpoints.end()) return;
    uc_hook_del(e.uc, it->second);
    e.breakpoints.erase(it);
    uc_ctl_remove_cache(e.uc, address, address + 4);
}

// Replaces what is left of an earlier busy period and does not add to it.
void Board::hold_uart_busy(std::uint64_t lsr_reads) { busy_reads_left_ = lsr_reads; }

void Board::track_writes(std::uint32_t begin, std::uint32_t end) {
    // Called for its range check; the result is not needed.
    physical(begin);
    if (end <= begin) throw std::invalid_argument("board: empty write-tracking range");
    tracking_ = WriteTracking{};
    tracking_.begin = begin;
    tracking_.end = end;
    // Rounds up, so a range of 100 bytes gets four lines, the last one partly used.
    const std::size_t lines = (std::size_t{end} - begin + 31) / 32;
    tracking_.last_sequence.assign(lines, 0);
    tracking_.first_sequence.assign(lines, 0);
    // The hook reads the current tracking range, so one is enough however often the range is
    // changed.
    if (!engine_->write_hook) {
        uc_hook h;
        check(uc_hook_add(engine_->uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(Hooks::store), this, 1, 0),
              "write hook");
        engine_->hooks.push_back(h);
        engine_->write_hook = true;
    }
}

std::uint32_t WriteTracking::line_address(std::size_t index) const {
    return begin + static_cast<std::uint32_t>(index) * 32;
}

// Returns the highest sequence number among the lines that the span touches, or 0 if there was no
// store. The precision is a whole line, so a store to a neighbouring byte of the same line counts.
std::uint64_t WriteTracking::last_store_in(std::uint32_t from, std::uint32_t to) const {
    std::uint64_t last = 0;
    if (to <= from) return 0;
    from = std::max(from, begin);
    to = std::min(to, end);
    for (std::uint32_t line = (from - begin) / 32; from < to && line <= (to - 1 - begin) / 32; ++line)
        last = std::max(last, last_sequence[line]);
    return last;
}

bool WriteTracking::written(std::uint32_t from, std::uint32_t to) const { return last_store_in(from, to) != 0; }

std::uint32_t Board::reg(Gpr r) const { return engine_->gpr(static_cast<unsigned>(r)); }

void Board::set_reg(Gpr r, std::uint32_t value) {
    // Register zero is fixed at 0 in hardware, so the write is dropped.
    if (r == Gpr::zero) return;
    check(uc_reg_write(engine_->uc, UC_MIPS_REG_0 + static_cast<int>(r), &value), "register write");
}

std::uint32_t Board::cp0(unsigned number, unsigned select) {
    if (number >= 32 || select >= cp0_selects) throw std::invalid_argument("board: no such CP0 register");
    // The stub returns its value in k0, which may belong to the interrupted program, so it is put
    // back afterwards.
    const std::uint32_t saved_k0 = reg(Gpr::k0);
    // Register 8 with select 0 has the stub at 0x800 + 64 * 8 = 0xA00. The program's own position
    // is safe in resume_pc_.
    run_board_code(rom_address + cp0_stubs_offset + (number * cp0_selects + select) * cp0_stub_size);
    const std::uint32_t value = reg(Gpr::k0);
    set_reg(Gpr::k0, saved_k0);
    return value;
}

std::vector<std::uint8_t> Board::read(std::uint32_t address, std::uint32_t size) const {
    std::vector<std::uint8_t> bytes(size);
    check(uc_mem_read(engine_->uc, physical(address), bytes.data(), size), "memory read");
    return bytes;
}

std::uint32_t Board::read32(std::uint32_t address) const {
    const auto b = read(address, 4);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void Board::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    // An empty write returns before its address is checked.
    if (bytes.empty()) return;
    check(uc_mem_write(engine_->uc, physical(address), bytes.data(), bytes.size()), "memory write");
    // Code translated from the old bytes must not run again. The emulator
    // drops translations by physical page, so one alias covers both.
    const std::uint32_t phys = physical(address);
    uc_ctl_remove_cache(engine_->uc, kseg0_base + phys, kseg0_base + phys + bytes.size());
    // The new bytes may hold cache or sync instructions where the last scan found none.
    engine_->clear_scan();
}

void Board::write32(std::uint32_t address, std::uint32_t value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                               static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    write(address, b);
}

void Board::fill32(std::uint32_t address, std::uint32_t words, std::uint32_t value) {
    std::vector<std::uint32_t> pattern(words, value);
    write(address, mips::to_bytes(pattern));
}

std::string to_string(StopReason reason) {
    switch (reason) {
    case StopReason::hand_off: return "hand-off";
    case StopReason::halt: return "halt";
    case StopReason::fault: return "fault";
    case StopReason::wait: return "wait";
    case StopReason::breakpoint: return "breakpoint";
    case StopReason::budget: return "budget";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

std::string to_string(FaultKind kind) {
    switch (kind) {
    case FaultKind::none: return "none";
    case FaultKind::read_unmapped: return "read of unmapped memory";
    case FaultKind::write_unmapped: return "write to unmapped memory";
    case FaultKind::fetch_unmapped: return "instruction fetch from unmapped memory";
    case FaultKind::address_error_load: return "address error on load or fetch";
    case FaultKind::address_error_store: return "address error on store";
    case FaultKind::tlb_miss_load: return "TLB miss on load or fetch (no TLB is set up)";
    case FaultKind::tlb_miss_store: return "TLB miss on store (no TLB is set up)";
    case FaultKind::reserved_instruction: return "reserved instruction";
    case FaultKind::other_exception: return "exception";
    }
    return "?";
}

std::string describe(const StopResult& r) {
    const std::string count = " after " + std::to_string(r.instructions) + " instructions";
    switch (r.reason) {
    case StopReason::hand_off: return "hand-off at " + mips::hex(r.pc) + count;
    case StopReason::halt: return "halt at " + mips::hex(r.pc) + count;
    case StopReason::wait: return "kernel stopped (wait) at " + mips::hex(r.pc) + count;
    case StopReason::breakpoint: return "breakpoint at " + mips::hex(r.pc) + count;
    case StopReason::budget: return "budget exhausted at " + mips::hex(r.pc) + count;
    case StopReason::fault: {
        std::string text = "fault: " + to_string(r.fault.kind) + " at pc " + mips::hex(r.fault.pc);
        // For these two kinds locate_fault sets no address, so none is printed.
        if (r.fault.kind != FaultKind::reserved_instruction && r.fault.kind != FaultKind::other_exception)
            text += ", address " + mips::hex(r.fault.address);
        if (r.fault.kind == FaultKind::other_exception)
            text += " (exception " + std::to_string(r.fault.exception) + ")";
        return text + count;
    }
    }
    return "?";
}

}  // namespace board

// Leak reports from inside the emulator library are not ours to fix: some
// of its translation-cache bookkeeping is never freed, depending on where
// code and written data lie. LeakSanitizer reads this in a test built with
// it; elsewhere nothing calls it. (Defined here, in the object every user
// of the board links, so that it takes the place of the runtime's default.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libunicorn.so\n";
}
