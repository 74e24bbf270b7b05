// uart_put_byte and console_write against the fake UART: the wire
// conventions byte by byte, and the two waits on the holding register.
#include <gtest/gtest.h>

#include <memory>

#include "console.hpp"
#include "host_platform.hpp"

namespace {

using namespace std::string_literals;

class ConsoleWrite : public ::testing::Test {
protected:
    void SetUp() override { fake_uart().reset(); }

    // Writes `text` from a heap copy of exactly its size, so that any read
    // past its last byte trips the address sanitizer.
    static void write_exact(const std::string& text) {
        auto copy = std::make_unique<char[]>(text.size());
        std::copy(text.begin(), text.end(), copy.get());
        console_write(0, copy.get(), static_cast<std::int32_t>(text.size()));
    }
};

struct WireCase {
    const char* name;
    std::string text;
    std::string wire;
};

const WireCase wire_cases[] = {
    {"one_nul_is_dropped", "\0"s, ""},
    {"one_lf_gets_a_cr", "\n", "\n\r"},
    {"one_cr_goes_alone", "\r", "\r"},
    {"one_plain_byte", "A", "A"},
    {"cr_lf", "\r\n", "\r\n\r"},
    {"lf_lf", "\n\n", "\n\r\n\r"},
    {"nul_then_byte", "\0A"s, "\0A"s},
    {"byte_then_nul", "A\0"s, "A\0"s},
    {"two_nuls", "\0\0"s, "\0\0"s},
    {"high_bytes_unchanged_no_cr_after_0x8a", "\x80\x8a\xff", "\x80\x8a\xff"},
    {"fatal_text_has_no_line_end", "fatal error in lp_Print!", "fatal error in lp_Print!"},
    {"start_line_tail", "...\n\n", "...\n\r\n\r"},
    {"control_bytes_unchanged", "\t\x1b\x7f", "\t\x1b\x7f"},
};

TEST_F(ConsoleWrite, SendsTextByWireConventions) {
    for (const WireCase& c : wire_cases) {
        SCOPED_TRACE(c.name);
        fake_uart().reset();
        write_exact(c.text);
        // Every byte is stored as one word, sign-widened: 0x80..0xFF with
        // bits 8..31 set, the added CR as 13.
        EXPECT_EQ(fake_uart().stores(), widened_words(c.wire));
        EXPECT_EQ(fake_uart().overruns(), 0);
        EXPECT_EQ(fake_uart().stray_accesses(), 0);
    }
}

TEST_F(ConsoleWrite, HighBytesAreStoredSignWidened) {
    write_exact("\x7f\x80\xff");
    EXPECT_EQ(fake_uart().stores(), (std::vector<std::uint32_t>{0x7F, 0xFFFFFF80, 0xFFFFFFFF}));
}

TEST_F(ConsoleWrite, LoneNulTouchesNoRegister) {
    write_exact("\0"s);
    EXPECT_EQ(fake_uart().lsr_reads(), 0);
    EXPECT_TRUE(fake_uart().stores().empty());
}

TEST_F(ConsoleWrite, NonPositiveLengthReadsAndSendsNothing) {
    // A null text: reading any byte of it would fault.
    for (const std::int32_t length : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(length);
        console_write(0, nullptr, length);
        EXPECT_EQ(fake_uart().lsr_reads(), 0);
        EXPECT_TRUE(fake_uart().stores().empty());
    }
}

TEST_F(ConsoleWrite, ContextIsIgnored) {
    console_write(0xFFFFFFFF, "ok", 2);
    EXPECT_EQ(fake_uart().wire(), "ok");
}

TEST_F(ConsoleWrite, FirstByteWaitsForHoldingRegisterEmpty) {
    // Whatever the boot monitor left in the holding register: the byte is
    // stored only once bit 5 reads set, and every poll is a fresh read.
    fake_uart().hold_full(5);
    write_exact("A");
    EXPECT_EQ(fake_uart().wire(), "A");
    EXPECT_EQ(fake_uart().overruns(), 0);
    EXPECT_EQ(fake_uart().lsr_reads(), 5 + 1 + 1);
}

TEST_F(ConsoleWrite, EveryByteReturnsWithHoldingRegisterEmpty) {
    // The register stays full for three polls after each store; the write
    // never stores into a full register and returns only once it is empty.
    fake_uart().set_full_after_store(3);
    write_exact("a\nb");
    EXPECT_EQ(fake_uart().wire(), "a\n\rb");
    EXPECT_EQ(fake_uart().overruns(), 0);
    EXPECT_FALSE(fake_uart().full());
}

TEST_F(ConsoleWrite, PutByteDoesNotWaitForTransmitterIdle) {
    // The empty LSR value has bit 6 clear: one poll before, one after.
    uart_put_byte('x');
    EXPECT_EQ(fake_uart().lsr_reads(), 2);
    EXPECT_EQ(fake_uart().stores(), std::vector<std::uint32_t>{'x'});
}

}  // namespace
