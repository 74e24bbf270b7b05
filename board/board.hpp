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
// Speed: a block hook counts instructions and checks for the hand-off, the
// halt and the budget; it also scans each new block once for `cache` and
// `sync` and hooks exactly those addresses (also in code the guest copied
// or unpacked), so the plain boot path pays no per-instruction hook. Booting
// a 12 MB kernel (623 million instructions) ran at about 110 million
// instructions per second with the board command, about 87 million with
// write tracking on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace elf {
struct File;
}

namespace board {

inline constexpr std::uint32_t mib = 1024 * 1024;
inline constexpr std::uint32_t default_ram_bytes = 48 * mib;

// The halt of the loader: `b .` followed by its delay slot.
inline constexpr std::uint32_t halt_instruction = 0x1000ffff;

// Reset values the boot monitor leaves unless a test chooses others.
inline constexpr std::uint32_t default_status = 0x00400004;  // BEV, ERL
inline constexpr std::uint32_t default_config_k0 = 2;        // uncached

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

// One cache instruction as executed: its op (bits 20..16 of the word:
// 0x15 Hit_Writeback_Inv_D, 0x10 Hit_Invalidate_I) and its effective
// address. `sequence` orders it against stores and syncs (one counter).
struct CacheOperation {
    std::uint64_t sequence;
    std::uint32_t pc;
    std::uint32_t op;
    std::uint32_t address;
};

struct SyncOperation {
    std::uint64_t sequence;
    std::uint32_t pc;
};

inline constexpr std::uint32_t hit_writeback_inv_d = 0x15;
inline constexpr std::uint32_t hit_invalidate_i = 0x10;

// One store to the UART's transmit holding register.
struct Transmit {
    std::uint32_t word;         // the 32-bit word stored
    std::uint8_t byte;          // its low 8 bits: the byte on the wire
    std::uint64_t lsr_reads;    // LSR reads before this store
};

// Stores over a chosen range of KSEG0/KSEG1 addresses (compared by
// physical address), per 32-byte line; every store elsewhere in RAM is
// counted as outside. Device stores are not tracked (see Transmit).
struct WriteTracking {
    std::uint32_t begin = 0, end = 0;               // tracked range
    std::vector<std::uint64_t> last_sequence;       // per line, 0 = never
    std::vector<std::uint64_t> first_sequence;      // per line, 0 = never
    std::uint64_t stores_inside = 0;
    std::uint64_t stores_outside = 0;
    std::optional<std::uint32_t> first_outside;     // address of the first one
    std::optional<std::uint32_t> lowest_inside;     // lowest byte written
    std::optional<std::uint32_t> highest_inside;    // highest byte written

    std::uint32_t line_address(std::size_t index) const;
    // Last store sequence in [from, to), 0 if none.
    std::uint64_t last_store_in(std::uint32_t from, std::uint32_t to) const;
    bool written(std::uint32_t from, std::uint32_t to) const;
};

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

    // --- boot monitor ---------------------------------------------------
    // The ELF's one PT_LOAD segment at its address, or at `load_address`;
    // the entry is e_entry moved with the segment. Throws on anything else.
    LoadedImage load_elf(const elf::File& file, std::optional<std::uint32_t> load_address = {});
    LoadedImage load_elf_file(const std::string& path, std::optional<std::uint32_t> load_address = {});
    // Raw bytes at `address`, entered at their first byte.
    LoadedImage load_raw(std::span<const std::uint8_t> bytes, std::uint32_t address);
    // Sets Status and Config by instructions of the board's own, then every
    // register of `state`, and the PC to `entry`. Run with run().
    void boot(std::uint32_t entry, const BootState& state = {});

    // --- running ----------------------------------------------------------
    // Runs from where the last stop left off until one of StopReason.
    // `budget` counts instructions from now; 0 is no limit.
    StopResult run(std::uint64_t budget = 0);
    void add_breakpoint(std::uint32_t address);
    void remove_breakpoint(std::uint32_t address);

    // --- SoC --------------------------------------------------------------
    // LSR reads with bit 5 (THR empty) clear, before it reads as set again.
    void hold_uart_busy(std::uint64_t lsr_reads);
    std::uint64_t lsr_reads() const { return lsr_reads_; }
    const std::vector<Transmit>& transmits() const { return transmits_; }
    const std::string& console() const { return console_; }
    // Called for each byte as it is stored (the board command prints it).
    void on_console_byte(std::function<void(std::uint8_t)> callback) { console_callback_ = std::move(callback); }

    const std::vector<CacheOperation>& cache_operations() const { return cache_ops_; }
    const std::vector<SyncOperation>& syncs() const { return syncs_; }
    // Starts recording stores (slows every store down; off by default).
    void track_writes(std::uint32_t begin, std::uint32_t end);
    const WriteTracking& writes() const { return tracking_; }
    std::uint64_t sequence() const { return sequence_; }
    std::uint64_t instructions() const { return instructions_; }

    // --- read-back and host access (KSEG0/KSEG1 addresses) ----------------
    std::uint32_t reg(Gpr r) const;
    void set_reg(Gpr r, std::uint32_t value);
    std::uint32_t pc() const { return resume_pc_; }
    // Coprocessor 0 register `number`, select `select`, read by a `mfc0`
    // that the board executes (execution then goes on where it stopped).
    std::uint32_t cp0(unsigned number, unsigned select = 0);
    std::uint32_t status() { return cp0(12); }
    std::uint32_t config() { return cp0(16); }

    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size) const;
    std::uint32_t read32(std::uint32_t address) const;  // big-endian
    // Writes also drop any translated code over the range.
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void write32(std::uint32_t address, std::uint32_t value);
    void fill32(std::uint32_t address, std::uint32_t words, std::uint32_t value);

    std::uint32_t ram_bytes() const { return ram_bytes_; }

    struct Hooks;  // the emulator callbacks (board.cpp)

private:
    friend struct Hooks;
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::uint32_t ram_bytes_;

    std::uint32_t resume_pc_ = 0;
    std::uint64_t instructions_ = 0;
    std::uint64_t sequence_ = 0;
    std::uint64_t budget_end_ = 0;  // absolute instruction count, 0 = none

    std::uint64_t lsr_reads_ = 0, busy_reads_left_ = 0;
    std::vector<Transmit> transmits_;
    std::string console_;
    std::function<void(std::uint8_t)> console_callback_;

    std::vector<CacheOperation> cache_ops_;
    std::vector<SyncOperation> syncs_;
    WriteTracking tracking_;
    bool tracking_on_ = false;

    void run_board_code(std::uint32_t address);
    Fault locate_fault(int uc_error);
    void install_write_hook();
};

}  // namespace board
