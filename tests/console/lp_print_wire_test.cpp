// lp_Print through the real console_write and uart_put_byte: what the
// line finally carries.
#include <gtest/gtest.h>

#include "console.hpp"
#include "host_platform.hpp"

namespace {

using namespace std::string_literals;

class PrintWire : public ::testing::Test {
protected:
    void SetUp() override {
        fake_uart().reset();
        forget_texts();
        // A slow line: the holding register stays full after every byte.
        fake_uart().set_full_after_store(2);
    }

    void TearDown() override {
        EXPECT_EQ(fake_uart().overruns(), 0);
        EXPECT_EQ(fake_uart().stray_accesses(), 0);
    }
};

struct WireCase {
    const char* format;
    std::vector<std::uint32_t> words;
    std::string wire;
};

TEST_F(PrintWire, LineEndsAndFieldsReachTheWire) {
    // A lone zero byte leaves nothing on the wire, neither as the end text of a call nor as the
    // field of %c with 0x100. After a padding space, as in %2c, the zero is sent.
    const WireCase cases[] = {
        {"Starting kernel at %08x...\n\n", {0x80060000}, "Starting kernel at 80060000...\n\r\n\r"},
        {"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"},
        {"", {}, ""},
        {"%c", {0x100}, ""},
        {"%2c", {0x100}, " \0"s},
        {"%c%c", {0x8A, '\n'}, "\x8a\n\r"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.format);
        // Cleared for each case, so that wire() and stores() are compared with this case's output
        // alone.
        fake_uart().reset();
        lp_Print(c.format, c.words.data());
        EXPECT_EQ(fake_uart().wire(), c.wire);
        EXPECT_EQ(fake_uart().stores(), widened_words(c.wire));
    }
}

TEST_F(PrintWire, FatalErrorEndsInTheHaltAfterTheFatalText) {
    const std::uint32_t words[] = {5};
    // A field of 257 bytes is one more than lp_Print accepts, so the 5 is not printed, but "ok\n"
    // has already gone out with its CR.
    EXPECT_THROW(lp_Print("ok\n%257d", words), Halted);
    EXPECT_EQ(fake_uart().wire(), "ok\n\rfatal error in lp_Print!");
}

}  // namespace
