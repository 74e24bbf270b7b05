// The SoC's UART as the board models it: the transmit holding register and
// the line status register (console/uart_registers.hpp), nothing else. Every
// other register reads as 0 and ignores stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board {

// One store to the UART's transmit holding register.
struct Transmit {
    std::uint32_t word;         // the 32-bit word stored
    std::uint8_t byte;          // its low 8 bits: the byte on the wire
    std::uint64_t lsr_reads;    // LSR reads before this store
};

class UartDevice {
public:
    // LSR reads with THR empty clear, before it reads as set again.
    void hold_busy(std::uint64_t lsr_reads) { busy_reads_left_ = lsr_reads; }
    std::uint64_t lsr_reads() const { return lsr_reads_; }
    const std::vector<Transmit>& transmits() const { return transmits_; }
    const std::string& console() const { return console_; }
    void on_byte(std::function<void(std::uint8_t)> callback) { byte_callback_ = std::move(callback); }

    // The bus side: an access at `offset` into the register block.
    std::uint32_t read(std::uint32_t offset);
    void write(std::uint32_t offset, std::uint32_t value);

private:
    std::uint64_t lsr_reads_ = 0, busy_reads_left_ = 0;
    std::vector<Transmit> transmits_;
    std::string console_;
    std::function<void(std::uint8_t)> byte_callback_;
};

}  // namespace board
