// The host side of the device seam for the console tests: a fake UART
// behind device_load32/device_store32, an observable halt, and the
// mapping of %s argument words to host strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Thrown by halt(), so a test can tell the halt from a return.
struct Halted {};

// A UART holding register that can be reported full for a number of line
// status polls. A store while it is reported full counts as an overrun.
class FakeUart {
public:
    // LSR as read while the holding register is full: every bit but bit 5,
    // so a wait that tested any other bit would pass too early.
    static constexpr std::uint32_t lsr_full = ~std::uint32_t{0x20};
    // LSR as read once it is empty: bit 5 alone, bit 6 (transmitter idle)
    // still clear while the byte shifts out.
    static constexpr std::uint32_t lsr_empty = 0x20;

    void reset();
    // The next `polls` LSR reads report the holding register full.
    void hold_full(int polls) { full_polls_ = polls; }
    // After every store, the holding register stays full for `polls` reads.
    void set_full_after_store(int polls) { full_after_store_ = polls; }
    bool full() const { return full_polls_ > 0; }

    std::uint32_t load(std::uint32_t address);
    void store(std::uint32_t address, std::uint32_t value);

    // Every word stored to the transmit holding register, in order.
    const std::vector<std::uint32_t>& stores() const { return stores_; }
    // The low bytes of those words: what went out on the line.
    std::string wire() const;
    int lsr_reads() const { return lsr_reads_; }
    int overruns() const { return overruns_; }
    // Loads or stores at any address but LSR (loads) and THR (stores).
    int stray_accesses() const { return stray_accesses_; }

private:
    std::vector<std::uint32_t> stores_;
    int full_polls_ = 0;
    int full_after_store_ = 0;
    int lsr_reads_ = 0;
    int overruns_ = 0;
    int stray_accesses_ = 0;
};

FakeUart& fake_uart();

// The argument word that stands for `text` in a %s conversion; valid until
// forget_texts().
std::uint32_t text_word(const char* text);
void forget_texts();

// Each byte of `text` sign-widened to a word, as the UART sees it stored.
std::vector<std::uint32_t> widened_words(const std::string& text);
