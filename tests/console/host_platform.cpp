/*
 * Puts host objects behind the console code's register accesses, halt and %s words. A store makes
 * the fake UART report full for a set number of polls, and status loads count them down. The UART
 * and string table last for the whole process, so tests must clear them between uses.
 */
#include "host_platform.hpp"

#include <gtest/gtest.h>

#include "platform.hpp"
#include "uart_registers.hpp"

// Also drops the hold_full and set_full_after_store settings, so those calls must come after it.
void FakeUart::reset() { *this = FakeUart{}; }

std::uint32_t FakeUart::load(std::uint32_t address) {
    if (address != uart::lsr) {
        ++stray_accesses_;
        return 0;
    }
    ++lsr_reads_;
    if (full_polls_ > 0) {
        --full_polls_;
        return lsr_full;
    }
    return lsr_empty;
}

void FakeUart::store(std::uint32_t address, std::uint32_t value) {
    if (address != uart::thr) {
        ++stray_accesses_;
        return;
    }
    // An overrunning word is counted but still recorded below, so wire() shows it too.
    if (full_polls_ > 0) {
        ++overruns_;
    }
    stores_.push_back(value);
    full_polls_ = full_after_store_;
}

std::string FakeUart::wire() const {
    std::string bytes;
    for (const std::uint32_t word : stores_) {
        bytes.push_back(static_cast<char>(word & 0xFF));
    }
    return bytes;
}

FakeUart& fake_uart() {
    static FakeUart uart;
    return uart;
}

namespace {

// Word i + 1 stands for texts()[i]; 0 stays unused.
std::vector<const char*>& texts() {
    static std::vector<const char*> registered;
    return registered;
}

}  // namespace

std::uint32_t text_word(const char* text) {
    // Only the pointer is kept, so the string must outlive its use through text_at.
    texts().push_back(text);
    return static_cast<std::uint32_t>(texts().size());
}

void forget_texts() { texts().clear(); }

std::vector<std::uint32_t> widened_words(const std::string& text) {
    std::vector<std::uint32_t> words;
    for (const char byte : text) {
        // Going through int8_t gives the same result whether char is signed or not: 0x80 becomes
        // 0xFFFFFF80.
        words.push_back(static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(byte))));
    }
    return words;
}

// The seam's host definitions.

std::uint32_t device_load32(std::uint32_t address) { return fake_uart().load(address); }

void device_store32(std::uint32_t address, std::uint32_t value) { fake_uart().store(address, value); }

void halt() { throw Halted{}; }

const char* text_at(std::uint32_t address) {
    if (address == 0 || address > texts().size()) {
        ADD_FAILURE() << "%s argument word " << address << " stands for no test string";
        throw Halted{};
    }
    return texts()[address - 1];
}
