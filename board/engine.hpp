// Inside the board: the emulator's state beside the Board, and the
// callbacks the emulator calls (each defined in the file of its role).
// Only the board's own sources include this.
#pragma once

#include <unicorn/unicorn.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "address_space.hpp"
#include "board.hpp"
#include "mips_encoding.hpp"
#include "uart_registers.hpp"

namespace board {

inline void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("board: ") + what + ": " + uc_strerror(err));
}

// Blocks already scanned for cache and sync instructions (direct-mapped).
inline constexpr std::size_t scan_slots = 4096;

struct Board::Engine {
    uc_engine* uc = nullptr;
    std::vector<uc_hook> hooks;

    bool board_code = false;  // the board's own instructions are running

    // --- the run loop (run_loop.cpp)
    struct Stop {
        StopReason reason;
        std::uint32_t pc;
    };
    std::optional<Stop> stop;
    std::uint32_t last_block = 0, last_block_size = 0;
    std::uint32_t not_halt = 0;  // last two-instruction self-loop that is no halt

    std::map<std::uint32_t, uc_hook> breakpoints;
    bool skip_breakpoint_once = false;
    std::uint32_t resume_from = 0;

    // --- finding cache and sync instructions (cache_recording.cpp)
    struct ScanSlot {
        std::uint32_t address = 0, size = 0;
    };
    std::vector<ScanSlot> scanned = std::vector<ScanSlot>(scan_slots);
    std::set<std::uint32_t> hooked;  // addresses with a cache or sync hook
    std::vector<std::uint32_t> found_cache, found_sync;  // not hooked yet
    std::optional<std::uint32_t> rescan_at;  // restart here after new hooks

    // --- faults (fault_location.cpp)
    std::optional<std::uint32_t> exception;
    std::optional<std::pair<uc_mem_type, std::uint32_t>> unmapped;

    // --- write tracking (write_tracking.cpp)
    bool write_hook = false;

    void clear_scan() {
        std::fill(scanned.begin(), scanned.end(), ScanSlot{});
        not_halt = 0;
    }
    void request_stop(StopReason reason, std::uint32_t pc) {
        stop = Stop{reason, pc};
        uc_emu_stop(uc);
    }
    std::uint32_t gpr(unsigned index) const {
        std::uint32_t value = 0;
        if (index != 0) uc_reg_read(uc, UC_MIPS_REG_0 + static_cast<int>(index), &value);
        return value;
    }
    std::uint32_t word_at(std::uint32_t address) const {
        std::uint8_t b[4] = {};
        if (uc_mem_read(uc, address & physical_mask, b, 4) != UC_ERR_OK) return 0;
        return mips::word_from_bytes(b);
    }
    // Adds a hook of `type` on [begin, end] with the Board as its user data
    // (begin 1, end 0: everywhere).
    uc_hook add_hook(Board& board, int type, void* callback, std::uint64_t begin = 1, std::uint64_t end = 0,
                     const char* what = "hook") {
        uc_hook h;
        check(uc_hook_add(uc, &h, type, callback, &board, begin, end), what);
        hooks.push_back(h);
        return h;
    }
};

// The emulator's callbacks, `user` being the Board, and the block scan
// that decides which instructions get one.
struct Board::Hooks {
    static Board& of(void* user) { return *static_cast<Board*>(user); }

    // run_loop.cpp
    static void block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);
    static void breakpoint(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);
    // cache_recording.cpp
    static bool scan_block(Engine& e, std::uint32_t address, std::uint32_t size);
    static void cache(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);
    static void sync(uc_engine*, std::uint64_t address, std::uint32_t size, void* user);
    // write_tracking.cpp
    static void store(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t, void* user);
    // fault_location.cpp
    static bool unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* user);
    static void interrupt(uc_engine*, std::uint32_t number, void* user);
};

// The board's own code lies in a small "boot ROM" at the reset vector,
// outside any RAM size the board allows (engine.cpp tells its layout).
inline constexpr std::uint32_t rom_physical = 0x1FC00000;
inline constexpr std::uint32_t rom_address = kseg1_base + rom_physical;
inline constexpr std::uint32_t rom_size = 0x1000;
static_assert(rom_address == 0xBFC00000);

// The UART's register window; RAM ends at or below it.
inline constexpr std::uint32_t uart_physical = uart::base & physical_mask;
inline constexpr std::uint32_t uart_window = 0x1000;

// uart_device.cpp: maps the UART's register window and routes it to `uart`.
void map_uart(uc_engine* uc, UartDevice& uart);

}  // namespace board
