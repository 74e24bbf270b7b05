// lp_Print write by write. console_write is replaced here by a recorder,
// so each case checks the exact sequence of writes: which bytes, and
// whether they came straight from the format, from the field buffer or
// from the console's own texts. The real console_write is tested on its
// own and together with lp_Print in console_uart_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.hpp"
#include "host_platform.hpp"

namespace {

using namespace std::string_literals;

struct Write {
    std::uint32_t context;
    const char* text;
    std::int32_t length;
    std::string bytes;
};

std::vector<Write> recorded;

}  // namespace

extern "C" void console_write(std::uint32_t context, const char* text, std::int32_t length) {
    recorded.push_back({context, text, length, length > 0 ? std::string(text, length) : ""s});
}

namespace {

enum class Source { format, field, end_text, fatal_text };

struct Expected {
    Source source;
    std::string bytes;
};

Expected lit(std::string bytes) { return {Source::format, std::move(bytes)}; }
Expected fld(std::string bytes) { return {Source::field, std::move(bytes)}; }
const Expected end{Source::end_text, "\0"s};
const Expected fatal{Source::fatal_text, "fatal error in lp_Print!"};

// An argument word, or a string whose word the fake platform hands out.
struct Arg {
    Arg(int value) : word(static_cast<std::uint32_t>(value)) {}
    Arg(unsigned value) : word(value) {}
    Arg(const std::string& s) : text(&s) {}
    std::uint32_t word = 0;
    const std::string* text = nullptr;
};

struct PrintCase {
    std::string format;
    std::vector<Arg> args;
    std::vector<Expected> writes;
    bool halts = false;
};

std::string describe(Source source, const std::string& bytes) {
    static const char* const names[] = {"format", "field", "end", "fatal"};
    std::string text = names[static_cast<int>(source)] + ":\""s;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7F) {
            text += byte;
        } else {
            static const char hex[] = "0123456789abcdef";
            text += "\\x"s + hex[value >> 4] + hex[value & 15];
        }
    }
    return text + "\"";
}

class LpPrint : public ::testing::Test {
protected:
    void SetUp() override {
        recorded.clear();
        forget_texts();
        // The end text is the same address in every call: learn it from
        // the empty format.
        lp_Print("", nullptr);
        ASSERT_EQ(recorded.size(), 2u);
        end_text_ = recorded[1].text;
        recorded.clear();
    }

    Source source_of(const Write& write, const std::string& format) const {
        if (write.text == end_text_) {
            return Source::end_text;
        }
        if (write.text == end_text_ + 4) {
            return Source::fatal_text;
        }
        const char* const begin = format.c_str();
        if (write.text >= begin && write.text <= begin + format.size()) {
            return Source::format;
        }
        return Source::field;
    }

    // Runs one case and returns its writes, described; `halted` tells
    // whether it ended in the halt.
    std::vector<std::string> run(const PrintCase& c, bool& halted) {
        recorded.clear();
        std::vector<std::uint32_t> words;
        for (const Arg& arg : c.args) {
            words.push_back(arg.text ? text_word(arg.text->c_str()) : arg.word);
        }
        halted = false;
        try {
            lp_Print(c.format.c_str(), words.data());
        } catch (const Halted&) {
            halted = true;
        }
        std::vector<std::string> writes;
        for (const Write& write : recorded) {
            EXPECT_EQ(write.context, 0u);
            writes.push_back(describe(source_of(write, c.format), write.bytes));
        }
        return writes;
    }

    const char* end_text_ = nullptr;
};

TEST_F(LpPrint, EndTextIsTheFirstByteOfAZeroWordBeforeTheFatalText) {
    ASSERT_NE(end_text_, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(end_text_) % 4, 0u);
    EXPECT_EQ(std::string(end_text_, 4), "\0\0\0\0"s);
    EXPECT_EQ(std::string(end_text_ + 4, 25), "fatal error in lp_Print!\0"s);
}

const std::string empty;
const std::string abc = "abc";
const std::string ab = "ab";
const std::string bytes_256(256, 'r');
const std::string bytes_257(257, 'r');

std::vector<PrintCase> print_cases() {
    return {
        // Plain texts and the boot sequence's own formats.
        {"", {}, {lit(""), end}},
        {"Hello\n", {}, {lit("Hello\n"), end}},
        {"Starting kernel at %08x...\n\n", {0x80060000u},
         {lit("Starting kernel at "), fld("80060000"), lit("...\n\n"), end}},
        {"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6},
         {lit(""), fld("1"), lit(" "), fld("2"), lit(" "), fld("3"), lit(" "), fld("4"), lit(" "),
          fld("5"), lit(" "), fld("6"), lit(""), end}},
        {"%%", {}, {lit(""), lit("%"), lit(""), end}},

        // Elements out of their fixed place become the conversion
        // character; the trailing %d shows which word comes next.
        {"%0-5d|%d", {7}, {lit(""), lit("-"), lit("5d|"), fld("7"), lit(""), end}},
        {"%-0-5d|%d", {7}, {lit(""), lit("-"), lit("5d|"), fld("7"), lit(""), end}},
        {"%--5d", {}, {lit(""), lit("-"), lit("5d"), end}},
        {"%-l5d", {}, {lit(""), lit("l"), lit("5d"), end}},
        {"%08lx|%d", {0x1234}, {lit(""), lit("l"), lit("x|"), fld("4660"), lit(""), end}},
        {"%lld|%d", {5}, {lit(""), lit("l"), lit("d|"), fld("5"), lit(""), end}},
        {"%*d|%d", {5}, {lit(""), lit("*"), lit("d|"), fld("5"), lit(""), end}},
        {"%5.3.2d", {}, {lit(""), lit("."), lit("2d"), end}},
        {"%5q", {}, {lit(""), lit("q"), lit(""), end}},
        {"%\x80", {}, {lit(""), lit("\x80"), lit(""), end}},

        // Flags, width and precision as read.
        {"%lx", {0xABC}, {lit(""), fld("abc"), lit(""), end}},
        {"%ld", {0xFFFFFFFFu}, {lit(""), fld("-1"), lit(""), end}},
        {"%l05d", {3}, {lit(""), fld("00003"), lit(""), end}},
        {"%l-5d|", {3}, {lit(""), fld("3    "), lit("|"), end}},
        {"%00d", {5}, {lit(""), fld("5"), lit(""), end}},
        {"%-010d|", {5}, {lit(""), fld("5         "), lit("|"), end}},
        {"%5.3d", {7}, {lit(""), fld("    7"), lit(""), end}},
        {"%.d", {7}, {lit(""), fld("7"), lit(""), end}},
        {"%4294967297d", {5}, {lit(""), fld("5"), lit(""), end}},
        {"%4294967306d", {5}, {lit(""), fld("         5"), lit(""), end}},
        {"%2147483648d", {5}, {lit(""), fld("5"), lit(""), end}},
        {"%2147483648c", {0x41}, {lit(""), fld("A"), lit(""), end}},
        {"%2147483648s", {ab}, {lit(""), fld("ab"), lit(""), end}},

        // The format ends inside a directive: its settings are dropped.
        {"abc%", {}, {lit("abc"), lit(""), end}},
        {"abc%-5", {}, {lit("abc"), lit(""), end}},
        {"%.", {}, {lit(""), lit(""), end}},

        // Numeric conversions.
        {"%d", {0x80000000u}, {lit(""), fld("-2147483648"), lit(""), end}},
        {"%D", {0xFFFFFFFBu}, {lit(""), fld("-5"), lit(""), end}},
        {"%u|%U", {0xFFFFFFFFu, 0xFFFFFFFFu},
         {lit(""), fld("4294967295"), lit("|"), fld("4294967295"), lit(""), end}},
        {"%b", {0xFFFFFFFFu}, {lit(""), fld(std::string(32, '1')), lit(""), end}},
        {"%b", {0}, {lit(""), fld("0"), lit(""), end}},
        {"%X|%x", {0xDEADBEEFu, 0xDEADBEEFu},
         {lit(""), fld("DEADBEEF"), lit("|"), fld("deadbeef"), lit(""), end}},
        {"%o|%O", {8, 8}, {lit(""), fld("10"), lit("|"), fld("10"), lit(""), end}},
        {"%5d", {0xFFFFFFD6u}, {lit(""), fld("  -42"), lit(""), end}},
        {"%05d", {0xFFFFFFD6u}, {lit(""), fld("-0042"), lit(""), end}},
        {"%-05d", {0xFFFFFFD6u}, {lit(""), fld("-42  "), lit(""), end}},
        {"%256d", {5}, {lit(""), fld(std::string(255, ' ') + "5"), lit(""), end}},

        // Characters: the low byte of the word, padded with spaces only.
        {"%c", {0x12345641}, {lit(""), fld("A"), lit(""), end}},
        {"%03c", {0x41}, {lit(""), fld("  A"), lit(""), end}},
        {"%-3c", {0x41}, {lit(""), fld("A  "), lit(""), end}},
        {"%c", {0x100}, {lit(""), fld("\0"s), lit(""), end}},
        {"%2c", {0x100}, {lit(""), fld(" \0"s), lit(""), end}},
        {"%256c", {0x41}, {lit(""), fld(std::string(255, ' ') + "A"), lit(""), end}},

        // Strings: never cut, padded with spaces only.
        {"%s", {empty}, {lit(""), fld(""), lit(""), end}},
        {"%3s|%-3s", {empty, empty}, {lit(""), fld("   "), lit("|"), fld("   "), lit(""), end}},
        {"%2s", {abc}, {lit(""), fld("abc"), lit(""), end}},
        {"%.1s", {abc}, {lit(""), fld("abc"), lit(""), end}},
        {"%05s|%-5s", {ab, ab}, {lit(""), fld("   ab"), lit("|"), fld("ab   "), lit(""), end}},
        {"%s", {bytes_256}, {lit(""), fld(bytes_256), lit(""), end}},

        // Runs are measured one by one.
        {bytes_256, {}, {lit(bytes_256), end}},
        {bytes_256 + "%d" + bytes_256, {7}, {lit(bytes_256), fld("7"), lit(bytes_256), end}},

        // The fatal error: nothing of the over-long piece is written; what
        // came before it stays.
        {bytes_257, {}, {fatal}, true},
        {"x%257d", {5}, {lit("x"), fatal}, true},
        {"%257c", {0x41}, {lit(""), fatal}, true},
        {"%257s", {abc}, {lit(""), fatal}, true},
        {"%s", {bytes_257}, {lit(""), fatal}, true},
        {"ab%dc%300x", {1, 2}, {lit("ab"), fld("1"), lit("c"), fatal}, true},
        {"%d" + bytes_257, {1}, {lit(""), fld("1"), fatal}, true},
    };
}

TEST_F(LpPrint, WritesEachPieceOnce) {
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(describe(Source::format, c.format));
        std::vector<std::string> expected;
        for (const Expected& write : c.writes) {
            expected.push_back(describe(write.source, write.bytes));
        }
        bool halted = false;
        EXPECT_EQ(run(c, halted), expected);
        EXPECT_EQ(halted, c.halts);
    }
}

}  // namespace
