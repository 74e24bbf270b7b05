// Recording the guest's cache and sync instructions. The emulator runs
// both as no-ops; the run loop scans each new block once (scan_block), and
// every such instruction found gets a code hook of its own, so only those
// addresses pay a per-instruction hook. The hooks check the word again:
// the guest may have copied or unpacked other code over a hooked address.
#include "engine.hpp"
#include "mips_encoding.hpp"

namespace board {

bool Board::Hooks::scan_block(Engine& e, std::uint32_t address, std::uint32_t size) {
    for (std::uint32_t at = address; at < address + size; at += mips::instruction_bytes) {
        if (e.hooked.count(at)) continue;
        const std::uint32_t word = e.word_at(at);
        if (mips::is_cache(word)) e.found_cache.push_back(at);
        else if (mips::is_sync(word)) e.found_sync.push_back(at);
    }
    return !e.found_cache.empty() || !e.found_sync.empty();
}

void Board::hook_found_instructions() {
    Engine& e = *engine_;
    auto hook = [&](std::vector<std::uint32_t>& found, auto callback) {
        for (std::uint32_t address : found) {
            e.add_hook(*this, UC_HOOK_CODE, reinterpret_cast<void*>(callback), address, address, "code hook");
            e.hooked.insert(address);
        }
        found.clear();
    };
    hook(e.found_cache, Hooks::cache);
    hook(e.found_sync, Hooks::sync);
}

void Board::Hooks::cache(uc_engine*, std::uint64_t address64, std::uint32_t, void* user) {
    Board& b = of(user);
    Engine& e = *b.engine_;
    const auto address = static_cast<std::uint32_t>(address64);
    const std::uint32_t word = e.word_at(address);
    if (e.board_code || !mips::is_cache(word)) return;
    b.cache_ops_.push_back(CacheOperation{++b.sequence_, address, mips::rt(word),
                                          e.gpr(mips::rs(word)) + mips::offset(word)});
}

void Board::Hooks::sync(uc_engine*, std::uint64_t address64, std::uint32_t, void* user) {
    Board& b = of(user);
    Engine& e = *b.engine_;
    const auto address = static_cast<std::uint32_t>(address64);
    if (e.board_code || !mips::is_sync(e.word_at(address))) return;
    b.syncs_.push_back(SyncOperation{++b.sequence_, address});
}

}  // namespace board
