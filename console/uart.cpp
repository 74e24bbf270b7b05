// Polled UART transmit and the counted-write sink: the only code of the
// loader that touches a device.
#include "console.hpp"
#include "platform.hpp"
#include "uart_registers.hpp"

namespace {

// No delay, no pass count: the boot monitor has the UART running.
void wait_until_thr_empty() {
    while ((device_load32(uart::lsr) & uart::LSR_THR_EMPTY) == 0) {
    }
}

constexpr std::int8_t line_feed = 0x0A;
constexpr std::int8_t carriage_return = 0x0D;

}  // namespace

extern "C" void uart_put_byte(std::int8_t byte) {
    wait_until_thr_empty();
    // Bits 8..31 copy bit 7 of the byte.
    device_store32(uart::thr, static_cast<std::uint32_t>(static_cast<std::int32_t>(byte)));
    // Returning with the register empty lets the next call pass its first
    // wait at once.
    wait_until_thr_empty();
}

extern "C" void console_write(std::uint32_t /*context*/, const char* text, std::int32_t length) {
    // lp_Print ends every format with a one-NUL write; it sends nothing.
    if (length == 1 && text[0] == 0) {
        return;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        const auto byte = static_cast<std::int8_t>(text[i]);
        uart_put_byte(byte);
        if (byte == line_feed) {
            uart_put_byte(carriage_return);
        }
    }
}
