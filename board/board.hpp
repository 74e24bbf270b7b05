// The emulated board: a big-endian MIPS32r2 core (Unicorn, CPU model 24Kc)
// with RAM at physical 0 and the SoC's UART, playing the boot monitor (it
// loads an image, sets registers and coprocessor 0, enters it) and
// recording what the loader does (console bytes, cache operations, `sync`,
// stores, the hand-off, a halt, a fault, instruction counts).
//
// Test support only: none of this is loader code.
//
// What the emulator does and does not model (measured on Unicorn 2.0.1):
// - KSEG0 and KSEG1 map to physical addresses; no TLB is set up, so every
//   access below 0x80000000 faults (with ERL set, as at reset, the
//   user segment is unmapped and reaches physical memory 1:1, as the
//   architecture has it).
// - `cache`, `sync` and `ehb` execute as no-ops; the board records the first
//   two through code hooks on exactly those instructions.
// - Count and Compare are not emulated: writes are dropped, reads give 0.
// - Of Config only K0 (bits 2..0) is writable; of Status the usual
//   writable bits (CU0, BEV, IM7..IM0, KSU, ERL, EXL, IE among them).
// - Exceptions are not delivered to the guest: the run ends, and the board
//   works out the faulting instruction itself (see Fault).
// - `wait` ends the run with the PC on the instruction after it.
//
// Files by role: engine.cpp (the emulator, registers, memory),
// run_loop.cpp (running, the stops, breakpoints), boot_monitor.cpp (loading
// and entering an image), uart_device.cpp, cache_recording.cpp,
// write_tracking.cpp, fault_location.cpp, describe.cpp.
//
// Speed: a block hook counts instructions and checks for the hand-off, the
// halt and the budget; it also scans each new block once for `cache` and
// `sync` and hooks exactly those addresses (also in code the guest copied
// or unpacked), so the plain boot path pays no per-instruction hook. Booting
// a 12 MB kernel (623 million instructions) ran at about 110 million
// instructions per second with the board command, about 87 million with
// write tracking on, built without sanitizers. Under AddressSanitizer (the
// test build) every process that has it runs at about 15 million: the
// emulator allocates and frees a little bookkeeping on every guest store
// to RAM, and that allocator is the sanitizer's; the board's own hooks are
// a few per cent of the time either way. A boot of a large kernel for
// speed wants a build with LOADER_SANITIZE off (as scripts/bench makes).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cache_recording.hpp"
#include "stop_result.hpp"
#include "uart_device.hpp"
#include "write_tracking.hpp"

namespace elf {
struct File;
}

namespace board {

inline constexpr std::uint32_t mib = 1024 * 1024;
inline constexpr std::uint32_t default_ram_bytes = 48 * mib;

// The halt of the loader: `b .` followed by its delay slot.
inline constexpr std::uint32_t halt_instruction = 0x1000ffff;

// Status bits of the reset state.
inline constexpr std::uint32_t status_bev = 1u << 22;  // boot exception vectors
inline constexpr std::uint32_t status_erl = 1u << 2;   // error level
// Config K0 (bits 2..0): the cacheability of KSEG0.
inline constexpr unsigned config_k0_bits = 3;
inline constexpr std::uint32_t config_k0_mask = (1u << config_k0_bits) - 1;
inline constexpr std::uint32_t config_k0_uncached = 2;

// Reset values the boot monitor leaves unless a test chooses others.
inline constexpr std::uint32_t default_status = status_bev | status_erl;
inline constexpr std::uint32_t default_config_k0 = config_k0_uncached;
static_assert(default_status == 0x00400004);

// General registers by o32 name.
enum class Gpr : std::uint8_t {
    zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra,
};

// What the boot monitor hands over at the entry.
struct BootState {
    std::array<std::uint32_t, 4> args{};   // a0..a3
    std::array<std::uint32_t, 8> saved{};  // s0..s7
    std::uint32_t gp = 0, fp = 0, sp = 0, ra = 0;
    std::uint32_t status = default_status;
    std::uint32_t config_k0 = default_config_k0;  // the writable bits of Config
};

struct LoadedImage {
    std::uint32_t address;  // where its first byte lies
    std::uint32_t size;
    std::uint32_t entry;
};

class Board {
public:
    explicit Board(std::uint32_t ram_bytes = default_ram_bytes);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // --- boot monitor (boot_monitor.cpp) -----------------------------------
    // The ELF's one PT_LOAD segment at its address, or at `load_address`;
    // the entry is e_entry moved with the segment. Throws on anything else.
    LoadedImage load_elf(const elf::File& file, std::optional<std::uint32_t> load_address = {});
    LoadedImage load_elf_file(const std::string& path, std::optional<std::uint32_t> load_address = {});
    // Raw bytes at `address`, entered at their first byte.
    LoadedImage load_raw(std::span<const std::uint8_t> bytes, std::uint32_t address);
    // Sets Status and Config by instructions of the board's own, then every
    // register of `state`, and the PC to `entry`. Run with run().
    void boot(std::uint32_t entry, const BootState& state = {});

    // --- running (run_loop.cpp) ---------------------------------------------
    // Runs from where the last stop left off until one of StopReason.
    // `budget` counts instructions from now; 0 is no limit.
    StopResult run(std::uint64_t budget = 0);
    void add_breakpoint(std::uint32_t address);
    void remove_breakpoint(std::uint32_t address);

    // --- SoC (uart_device.cpp) ------------------------------------------------
    // LSR reads with bit 5 (THR empty) clear, before it reads as set again.
    void hold_uart_busy(std::uint64_t lsr_reads) { uart_.hold_busy(lsr_reads); }
    std::uint64_t lsr_reads() const { return uart_.lsr_reads(); }
    const std::vector<Transmit>& transmits() const { return uart_.transmits(); }
    const std::string& console() const { return uart_.console(); }
    // Called for each byte as it is stored (the board command prints it).
    void on_console_byte(std::function<void(std::uint8_t)> callback) { uart_.on_byte(std::move(callback)); }

    // --- what the loader did (cache_recording.cpp, write_tracking.cpp) -------
    const std::vector<CacheOperation>& cache_operations() const { return cache_ops_; }
    const std::vector<SyncOperation>& syncs() const { return syncs_; }
    // Starts recording stores (slows every store down; off by default).
    void track_writes(std::uint32_t begin, std::uint32_t end);
    const WriteTracking& writes() const { return tracking_; }
    std::uint64_t sequence() const { return sequence_; }
    std::uint64_t instructions() const { return instructions_; }

    // --- read-back and host access, KSEG0/KSEG1 addresses (engine.cpp) ------
    std::uint32_t reg(Gpr r) const;
    void set_reg(Gpr r, std::uint32_t value);
    std::uint32_t pc() const { return resume_pc_; }
    // Coprocessor 0 register `number`, select `select`, read by a `mfc0`
    // that the board executes (execution then goes on where it stopped).
    std::uint32_t cp0(unsigned number, unsigned select = 0);
    std::uint32_t status();
    std::uint32_t config();

    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size) const;
    std::uint32_t read32(std::uint32_t address) const;  // big-endian
    // Writes also drop any translated code over the range.
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void write32(std::uint32_t address, std::uint32_t value);
    void fill32(std::uint32_t address, std::uint32_t words, std::uint32_t value);

    std::uint32_t ram_bytes() const { return ram_bytes_; }

    struct Hooks;  // the emulator callbacks (engine.hpp)

private:
    friend struct Hooks;
    struct Engine;  // engine.hpp
    std::unique_ptr<Engine> engine_;
    std::uint32_t ram_bytes_;

    std::uint32_t resume_pc_ = 0;
    std::uint64_t instructions_ = 0;
    std::uint64_t sequence_ = 0;    // orders cache operations, syncs, stores
    std::uint64_t budget_end_ = 0;  // absolute instruction count, 0 = none

    UartDevice uart_;
    std::vector<CacheOperation> cache_ops_;
    std::vector<SyncOperation> syncs_;
    WriteTracking tracking_;

    void run_board_code(std::uint32_t address);
    void hook_found_instructions();  // cache_recording.cpp
    Fault locate_fault(int uc_error);
};

}  // namespace board
