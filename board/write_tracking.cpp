// Write tracking: a hook on every store, added by the first track_writes()
// (it slows every store down), and the queries on what it recorded.
#include <algorithm>

#include "engine.hpp"
#include "memory_map.hpp"

namespace board {
namespace {

constexpr std::uint32_t line_size = memory_map::cache_line_size;

}  // namespace

void Board::track_writes(std::uint32_t begin, std::uint32_t end) {
    physical(begin);
    if (end <= begin) throw std::invalid_argument("board: empty write-tracking range");
    tracking_ = WriteTracking{};
    tracking_.begin = begin;
    tracking_.end = end;
    const std::size_t lines = (std::size_t{end} - begin + line_size - 1) / line_size;
    tracking_.last_sequence.assign(lines, 0);
    tracking_.first_sequence.assign(lines, 0);
    if (!engine_->write_hook) {
        engine_->add_hook(*this, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(Hooks::store), 1, 0, "write hook");
        engine_->write_hook = true;
    }
}

void Board::Hooks::store(uc_engine*, uc_mem_type, std::uint64_t address64, int size, std::int64_t, void* user) {
    Board& b = of(user);
    if (b.engine_->board_code) return;
    const std::uint32_t phys = static_cast<std::uint32_t>(address64) & physical_mask;
    if (phys >= uart_physical && phys < uart_physical + uart_window) return;
    WriteTracking& t = b.tracking_;
    const std::uint64_t sequence = ++b.sequence_;
    const std::uint32_t begin = t.begin & physical_mask, end = begin + (t.end - t.begin);
    const std::uint32_t last = phys + static_cast<std::uint32_t>(size) - 1;
    if (phys >= begin && last < end) {
        ++t.stores_inside;
        for (std::uint32_t line = (phys - begin) / line_size; line <= (last - begin) / line_size; ++line) {
            if (t.first_sequence[line] == 0) t.first_sequence[line] = sequence;
            t.last_sequence[line] = sequence;
        }
        const std::uint32_t virt = t.begin + (phys - begin);
        if (!t.lowest_inside || virt < *t.lowest_inside) t.lowest_inside = virt;
        const std::uint32_t virt_last = virt + static_cast<std::uint32_t>(size) - 1;
        if (!t.highest_inside || virt_last > *t.highest_inside) t.highest_inside = virt_last;
    } else {
        ++t.stores_outside;
        if (!t.first_outside) t.first_outside = static_cast<std::uint32_t>(address64);
    }
}

std::uint32_t WriteTracking::line_address(std::size_t index) const {
    return begin + static_cast<std::uint32_t>(index) * line_size;
}

std::uint64_t WriteTracking::last_store_in(std::uint32_t from, std::uint32_t to) const {
    std::uint64_t last = 0;
    if (to <= from) return 0;
    from = std::max(from, begin);
    to = std::min(to, end);
    for (std::uint32_t line = (from - begin) / line_size; from < to && line <= (to - 1 - begin) / line_size; ++line)
        last = std::max(last, last_sequence[line]);
    return last;
}

bool WriteTracking::written(std::uint32_t from, std::uint32_t to) const { return last_store_in(from, to) != 0; }

}  // namespace board
