// What the board records of the guest's cache maintenance: every `cache`
// instruction and every `sync` as executed, in one order with the stores
// (see WriteTracking).
#pragma once

#include <cstdint>

#include "cache_ops.h"

namespace board {

// The operation codes the loader uses (boot/cache_ops.h).
inline constexpr std::uint32_t hit_writeback_inv_d = HIT_WRITEBACK_INV_D;
inline constexpr std::uint32_t hit_invalidate_i = HIT_INVALIDATE_I;

// One cache instruction as executed: its op (bits 20..16 of the word, e.g.
// hit_writeback_inv_d) and its effective address. `sequence` orders it
// against stores and syncs (one counter).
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

}  // namespace board
