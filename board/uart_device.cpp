// The UART model: LSR reads report the transmitter empty unless a test
// holds it busy; each store to THR is one byte on the wire.
#include "engine.hpp"
#include "uart_registers.hpp"

namespace board {
namespace {

constexpr std::uint32_t byte_mask = 0xff;

std::uint64_t read_register(uc_engine*, std::uint64_t offset, unsigned, void* user) {
    return static_cast<UartDevice*>(user)->read(static_cast<std::uint32_t>(offset));
}

void write_register(uc_engine*, std::uint64_t offset, unsigned, std::uint64_t value, void* user) {
    static_cast<UartDevice*>(user)->write(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(value));
}

}  // namespace

void map_uart(uc_engine* uc, UartDevice& uart) {
    check(uc_mmio_map(uc, uart_physical, uart_window, read_register, &uart, write_register, &uart), "UART");
}

std::uint32_t UartDevice::read(std::uint32_t offset) {
    if (offset != uart::lsr_offset) return 0;
    ++lsr_reads_;
    if (busy_reads_left_ > 0) {
        --busy_reads_left_;
        return 0;
    }
    return uart::LSR_THR_EMPTY | uart::LSR_TRANSMITTER_EMPTY;
}

void UartDevice::write(std::uint32_t offset, std::uint32_t value) {
    if (offset != uart::thr_offset) return;
    const auto byte = static_cast<std::uint8_t>(value & byte_mask);
    transmits_.push_back(Transmit{value, byte, lsr_reads_});
    console_.push_back(static_cast<char>(byte));
    if (byte_callback_) byte_callback_(byte);
}

}  // namespace board
