// The emulator under the board: the machine's set-up (core, RAM, boot ROM,
// UART, the hooks every run needs), the board's own code, and host access
// to registers and memory.
#include <algorithm>
#include <memory>

#include "engine.hpp"
#include "mips_encoding.hpp"

namespace board {
namespace {

// The boot ROM holds the set-up before the entry at its start
// (boot_monitor.cpp), and one `mfc0 k0, $n, sel; wait` pair per
// CP0 register from cp0_stubs_offset on.
constexpr std::uint32_t cp0_stubs_offset = 0x800;
constexpr std::uint32_t cp0_stub_size = 8;
constexpr unsigned cp0_registers = 32;
constexpr unsigned cp0_selects = 8;
static_assert(cp0_stubs_offset + cp0_registers * cp0_selects * cp0_stub_size == rom_size);

}  // namespace

Board::Board(std::uint32_t ram_bytes) : engine_(std::make_unique<Engine>()), ram_bytes_(ram_bytes) {
    if (ram_bytes == 0 || ram_bytes % page_size != 0 || ram_bytes > uart_physical)
        throw std::invalid_argument("board: RAM size must be a multiple of 4 KiB, at most " +
                                    std::to_string(uart_physical / mib) + " MiB");
    Engine& e = *engine_;
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &e.uc), "uc_open");
    check(uc_ctl_set_cpu_model(e.uc, UC_CPU_MIPS32_24KC), "CPU model 24Kc");
    check(uc_mem_map(e.uc, 0, ram_bytes, UC_PROT_ALL), "RAM");
    check(uc_mem_map(e.uc, rom_physical, rom_size, UC_PROT_READ | UC_PROT_EXEC), "boot ROM");
    map_uart(e.uc, uart_);

    std::vector<std::uint32_t> stubs;
    for (unsigned number = 0; number < cp0_registers; ++number)
        for (unsigned select = 0; select < cp0_selects; ++select) {
            stubs.push_back(mips::mfc0(mips::k0, number, select));
            stubs.push_back(mips::wait);
        }
    const auto bytes = mips::to_bytes(stubs);
    check(uc_mem_write(e.uc, rom_physical + cp0_stubs_offset, bytes.data(), bytes.size()), "boot ROM");

    e.add_hook(*this, UC_HOOK_BLOCK, reinterpret_cast<void*>(Hooks::block));
    e.add_hook(*this, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(Hooks::unmapped));
    e.add_hook(*this, UC_HOOK_INTR, reinterpret_cast<void*>(Hooks::interrupt));
}

Board::~Board() {
    if (engine_ && engine_->uc) uc_close(engine_->uc);
}

void Board::run_board_code(std::uint32_t address) {
    Engine& e = *engine_;
    e.board_code = true;
    e.exception.reset();
    const uc_err err = uc_emu_start(e.uc, address, 0, 0, 0);
    e.board_code = false;
    check(err, "board code");
    if (e.exception) throw std::runtime_error("board: its own code raised exception " + std::to_string(*e.exception));
}

std::uint32_t Board::reg(Gpr r) const { return engine_->gpr(static_cast<unsigned>(r)); }

void Board::set_reg(Gpr r, std::uint32_t value) {
    if (r == Gpr::zero) return;
    check(uc_reg_write(engine_->uc, UC_MIPS_REG_0 + static_cast<int>(r), &value), "register write");
}

std::uint32_t Board::cp0(unsigned number, unsigned select) {
    if (number >= cp0_registers || select >= cp0_selects) throw std::invalid_argument("board: no such CP0 register");
    const std::uint32_t saved_k0 = reg(Gpr::k0);
    run_board_code(rom_address + cp0_stubs_offset + (number * cp0_selects + select) * cp0_stub_size);
    const std::uint32_t value = reg(Gpr::k0);
    set_reg(Gpr::k0, saved_k0);
    return value;
}

std::uint32_t Board::status() { return cp0(mips::cp0_status); }
std::uint32_t Board::config() { return cp0(mips::cp0_config); }

std::vector<std::uint8_t> Board::read(std::uint32_t address, std::uint32_t size) const {
    std::vector<std::uint8_t> bytes(size);
    check(uc_mem_read(engine_->uc, physical(address), bytes.data(), size), "memory read");
    return bytes;
}

std::uint32_t Board::read32(std::uint32_t address) const {
    return mips::word_from_bytes(read(address, 4).data());
}

void Board::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    check(uc_mem_write(engine_->uc, physical(address), bytes.data(), bytes.size()), "memory write");
    // Code translated from the old bytes must not run again. The emulator
    // drops translations by physical page, so one alias covers both.
    const std::uint32_t phys = physical(address);
    uc_ctl_remove_cache(engine_->uc, kseg0_base + phys, kseg0_base + phys + bytes.size());
    engine_->clear_scan();
}

void Board::write32(std::uint32_t address, std::uint32_t value) {
    write(address, mips::to_bytes({value}));
}

void Board::fill32(std::uint32_t address, std::uint32_t words, std::uint32_t value) {
    std::vector<std::uint32_t> pattern(words, value);
    write(address, mips::to_bytes(pattern));
}

}  // namespace board

// Leak reports from inside the emulator library are not ours to fix: some
// of its translation-cache bookkeeping is never freed, depending on where
// code and written data lie. LeakSanitizer reads this in a test built with
// it; elsewhere nothing calls it. (Defined here, beside the Board's
// constructor, in the object every user of the board links, so that it
// takes the place of the runtime's default.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libunicorn.so\n";
}
